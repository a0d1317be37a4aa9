// Prompts, the queue, and the turns of the agent.
#include "agents/session/ChatSession.h"

#include "agents/catalog/AgentCatalog.h"
#include "agents/process/ShellEnvironment.h"
#include "agents/session/NextSuggestion.h"
#include "chat/input/ChromeTip.h"
#include "git/GitSnapshot.h"
#include "panes/DocumentStore.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <cstdio>

namespace {

// The error text finishTurn receives when the user stops a turn, so a stopped turn marks its
// still-running tools as failed, appends an error item and asks for no suggestion.
const QString kStopped = QStringLiteral("止めました");

} // namespace

// Starts a turn: the user item and running state appear at once, but the prompt reaches the runner
// only after a background git snapshot of the folder returns.
void ChatSession::send(const QString &text, const std::optional<QString> &from)
{
    // Trimming drops whitespace-only prompts entirely, here and in the other entry points.
    const QString prompt = text.trimmed();
    if (prompt.isEmpty())
        return;
    if (m_loading) {
        // Every prompt given while the file is read is kept, in order; the first goes out as
        // soon as loading ends.
        m_queue.append(QueuedMessage{QUuid::createUuid(), prompt, from});
        emit queueChanged();
        emit activity(false);
        return;
    }
    // A running turn or a shut-down chat drops the prompt; enqueue and sendNow are the ways to
    // keep it.
    if (m_running || m_shutDown)
        return;

    // The suggestion run and idle countdown are ended first, so neither acts on the new turn.
    cancelSuggestionRun();
    m_idleTimer.stop();
    appendItem(ChatItem::user(prompt, from));
    setSuggestion(std::nullopt);
    setRunning(true);
    emit activity(false);
    emit attentionChanged();
    m_touchedFiles.clear();
    // Until this turn's own snapshot arrives there is nothing to measure it from: a turn
    // stopped before then must not pass off edits made since the last reply as its own.
    m_beforeTree.reset();

    // The runner is reused across turns and made on first use or after dropRunner; a null runner
    // becomes a Failed event, which finishTurn can close because running was already set.
    AgentRunner *runner = m_runner ? m_runner.get() : makeRunner();
    if (!runner) {
        handle(AgentEvent::failed(QStringLiteral("このエージェントはまだ使えません")));
        return;
    }

    // The prompt reaches the agent only after the folder's "before" tree exists. Whatever
    // happened meanwhile (stop, shutdown, a new runner) makes the hand-over stale.
    const quint64 token = ++m_turnToken;
    // For example, a snapshot taken under token 7 is discarded if stop() raises the token to 8
    // before it returns, and the prompt is never sent.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token, runner, prompt] {
        watcher->deleteLater();
        if (token != m_turnToken || m_runner.get() != runner)
            return;
        // Stays empty when the folder is not a git project; collectChanges then only lists touched
        // files.
        m_beforeTree = watcher->result();
        runner->send(prompt);
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &GitSnapshot::snapshot, m_directory));

    // Saved at once, so the user item is on disk before the agent answers.
    save();
}

void ChatSession::enqueue(const QString &text, const std::optional<QString> &from)
{
    const QString prompt = text.trimmed();
    if (prompt.isEmpty())
        return;
    // A prompt never overtakes one that is already waiting.
    if (!m_running && !m_loading && m_queue.isEmpty()) {
        send(prompt, from);
        return;
    }
    // Otherwise the prompt goes to the back of the queue.
    m_queue.append(QueuedMessage{QUuid::createUuid(), prompt, from});
    emit queueChanged();
    emit activity(false);
    // When idle with a waiting queue, the next-queued timer sends the front message rather than
    // this one.
    if (!m_running && !m_loading && !m_nextQueuedTimer.isActive())
        m_nextQueuedTimer.start();
}

// Interrupts a running turn: the prompt goes to the queue front and stop() ends the turn, after
// which finishTurn starts the timer that sends it first.
void ChatSession::sendNow(const QString &text, const std::optional<QString> &from)
{
    const QString prompt = text.trimmed();
    if (prompt.isEmpty())
        return;
    if (!m_running) {
        send(prompt, from);
        return;
    }
    m_queue.prepend(QueuedMessage{QUuid::createUuid(), prompt, from});
    emit queueChanged();
    emit activity(false);
    stop();
}

// An unknown id is ignored; a found message leaves the queue and is handled like a fresh sendNow.
void ChatSession::sendQueuedNow(const QUuid &id)
{
    const auto it = std::find_if(
        m_queue.cbegin(), m_queue.cend(), [&](const QueuedMessage &m) { return m.id == id; });
    if (it == m_queue.cend())
        return;
    const QueuedMessage message = *it;
    m_queue.erase(it);
    emit queueChanged();
    sendNow(message.text, message.from);
}

void ChatSession::removeQueued(const QUuid &id)
{
    if (m_queue.removeIf([&](const QueuedMessage &m) { return m.id == id; }) > 0)
        emit queueChanged();
}

// Sends the queue front when the chat is free; with an empty queue the idle countdown starts
// instead.
void ChatSession::sendNextQueued()
{
    if (m_running || m_loading || m_shutDown)
        return;
    if (m_queue.isEmpty()) {
        startIdleTimer();
        return;
    }
    // The message leaves the queue only now, as it becomes the turn's user item.
    const QueuedMessage message = m_queue.takeFirst();
    emit queueChanged();
    send(message.text, message.from);
}

// Pending approvals are denied first so the agent is not left waiting, and the token is raised so
// a snapshot still in flight does not send its prompt; on an idle chat only these two steps and
// the runner stop take effect.
void ChatSession::stop()
{
    denyAllPending();
    ++m_turnToken;
    if (m_runner)
        m_runner->stop();
    if (m_running)
        finishTurn(kStopped);
}

void ChatSession::note(const QString &text)
{
    appendItem(ChatItem::notice(text));
    save();
}

// Seconds to milliseconds, clamped to the int range: 600 gives 600000 ms, while a limit of 1e7
// seconds would overflow without the clamp.
void ChatSession::startIdleTimer()
{
    m_idleTimer.start(int(std::min(idleLimit() * 1000.0, double(std::numeric_limits<int>::max()))));
}

// Each call raises the suggestion token, and both the delayed start and the run's answer compare
// against it, so only the latest request can set a suggestion.
void ChatSession::suggestNext()
{
    if (!NextSuggestion::enabled())
        return;
    cancelSuggestionRun();
    const int token = ++m_suggestionToken;
    const qsizetype count = m_items.size();
    // With 10 items at request time, 11 later still passes, 12 aborts.
    QTimer::singleShot(NextSuggestion::DelayMs, this, [this, token, count] {
        // One late item (the turn's changes card) is fine; anything more means the chat moved on.
        if (m_running || m_shutDown || token != m_suggestionToken || m_items.size() > count + 1)
            return;
        const std::optional<QString> claude = ShellEnvironment::find(QStringLiteral("claude"));
        const std::optional<QString> prompt = NextSuggestion::prompt(m_items);
        if (!claude || !prompt)
            return;
        auto *run = new SuggestionRun(*claude, m_directory, *prompt, this);
        m_suggestionRun = run;
        const qsizetype asked = m_items.size();
        connect(run,
            &SuggestionRun::finished,
            this,
            [this, run, token, asked](const std::optional<QString> &suggestion) {
                run->deleteLater();
                // As before: one late item is fine, more means the answer no longer fits.
                const qsizetype now = m_items.size();
                if (suggestion && token == m_suggestionToken && !m_running && !m_shutDown
                    && (now == asked || now == asked + 1))
                    setSuggestion(suggestion);
            });
        run->start();
    });
    emit suggestionWanted(token);
}

// The QPointer is null once the run has been deleted, and deleting null does nothing.
void ChatSession::cancelSuggestionRun()
{
    // Deleting the run kills its process group; its answer can no longer arrive.
    delete m_suggestionRun.data();
}

// ---- agent events ----------------------------------------------------------------------

void ChatSession::handle(const AgentEvent &event)
{
    using Type = AgentEvent::Type;
    // Text, deltas and tool use count as agent progress before they are recorded.
    if (event.type == Type::Text || event.type == Type::TextDelta || event.type == Type::Tool)
        continuedByAgent();

    switch (event.type) {
    case Type::ConversationID:
        if (m_conversationID != event.id) {
            // Only a new id clears fork-on-resume and notifies the store; a repeated id does
            // nothing.
            m_forkOnResume = false;
            setConversationID(event.id);
            // The real tool repeats its session with every prompt; the store only needs news.
            emit metaChanged(m_agent, m_conversationID);
        }
        break;
    case Type::Text:
        appendItem(ChatItem::assistant(event.text));
        scheduleSave();
        break;
    case Type::TextDelta:
        // A delta with the same key as the last assistant item extends it in place and publishes
        // only that index; anything in between starts a new assistant item under this key.
        if (!m_items.isEmpty() && m_items.last().kind == ChatItem::Kind::Assistant
            && m_items.last().textKey == event.id) {
            m_items.last().text += event.text;
            emit itemChanged(int(m_items.size() - 1));
        } else {
            appendItem(ChatItem::assistant(event.text, event.id));
        }
        scheduleSave();
        break;
    case Type::Tool: {
        for (const QString &file : event.files)
            m_touchedFiles.insert(file);
        // Searches backward for the same tool id; a repeated Tool event replaces that item but
        // keeps its item id, so views update one row.
        qsizetype index = m_items.size() - 1;
        while (index >= 0 && m_items.at(index).toolID != event.id)
            --index;
        ChatItem item =
            ChatItem::tool(event.name, event.text, ChatItem::ToolState::Running, event.id);
        if (index >= 0) {
            item.id = m_items.at(index).id;
            replaceItem(index, item);
        } else {
            appendItem(item);
        }
        scheduleSave();
        break;
    }
    case Type::ToolDone: {
        qsizetype index = m_items.size() - 1;
        while (index >= 0 && m_items.at(index).toolID != event.id)
            --index;
        // A ToolDone for an unknown id or a non-tool item changes nothing but the reload below.
        if (index >= 0 && m_items.at(index).kind == ChatItem::Kind::Tool) {
            ChatItem item = m_items.at(index);
            item.toolState = event.ok ? ChatItem::ToolState::Done : ChatItem::ToolState::Failed;
            replaceItem(index, item);
            scheduleSave();
        }
        // Open documents are reloaded only when some tool event named files this turn.
        if (!m_touchedFiles.isEmpty())
            DocumentStore::shared()->reloadFromDisk({});
        break;
    }
    case Type::TurnEnded:
        finishTurn(event.error);
        // Checked after finishTurn, so the offer sees the ended turn.
        if (ChromeTip::shouldOffer(*this)) {
            setChromeHint(true);
            if (qEnvironmentVariableIsSet("VOREZARA_TIP_DEBUG")) {
                std::fputs("chrome-tip offered\n", stdout);
                std::fflush(stdout);
            }
        }
        break;
    case Type::ModelObserved:
        // The observed name is stored under a key for this agent and chosen model; changed() lets
        // views re-read it.
        Defaults::shared()->setValue(AgentCatalog::observedKey(m_agent, m_model), event.text);
        emit changed();
        break;
    // The runner is dropped so the next send makes a fresh one; the error item is appended here,
    // so finishTurn gets no error and adds no second one.
    case Type::Failed:
        appendItem(ChatItem::error(event.text));
        dropRunner();
        finishTurn(std::nullopt);
        break;
    }
}

void ChatSession::finishTurn(const std::optional<QString> &error)
{
    // Returns when no turn is running, so a stop after TurnEnded is harmless.
    if (!m_running)
        return;
    setRunning(false);
    emit activity(true);
    emit nudged();
    denyAllPending();
    emit attentionChanged();

    // Tools still running are closed as failed after an error and as done otherwise.
    const ChatItem::ToolState closed =
        error ? ChatItem::ToolState::Failed : ChatItem::ToolState::Done;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const ChatItem &item = m_items.at(i);
        if (item.kind == ChatItem::Kind::Tool && item.toolState == ChatItem::ToolState::Running) {
            m_items[i].toolState = closed;
            emit itemChanged(int(i));
        }
    }

    // After an error the error item comes before the changes card, and only a clean turn asks for
    // a suggestion.
    if (error) {
        appendItem(ChatItem::error(*error));
        collectChanges();
    } else {
        collectChanges();
        suggestNext();
    }
    DocumentStore::shared()->reloadFromDisk({});
    emit AppEvents::shared()->filesChanged(m_directory);
    save();

    // Queued prompts take precedence: the suggestion is cleared and the next-queued timer started;
    // otherwise the idle countdown begins.
    if (!m_queue.isEmpty()) {
        setSuggestion(std::nullopt);
        m_nextQueuedTimer.start();
    } else {
        startIdleTimer();
    }
}
