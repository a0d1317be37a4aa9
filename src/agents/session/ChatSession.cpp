/*
 * Holds one chat's state: its transcript items, its published settings and the runner that talks
 * to the agent tool. The constructor reads the saved items on a worker thread, and items added in
 * the meantime are placed after them in finishLoading. Saves wait until loading is done and then
 * run one at a time on a single-thread pool. makeRunner builds a runner through a per-agent
 * factory and handles its events only while it is still m_runner; dropRunner retires runners so
 * they are deleted from the event loop. Timers suspend an idle runner, batch saves while output
 * streams and call sendNextQueued.
 */
#include "agents/session/ChatSession.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/model/ChatArchive.h"
#include "agents/runners/AntigravityRunner.h"
#include "agents/runners/ClaudeRunner.h"
#include "agents/runners/CodexRunner.h"

#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>

namespace {

// Each kind builds its runner from the chat's current directory and conversation id; only the
// Claude runner also receives the chat's id.
QHash<AgentKind, ChatSession::RunnerFactory> builtInRunnerFactories()
{
    return {{AgentKind::Claude,
                [](ChatSession &chat, const AgentOptions &options) -> std::unique_ptr<AgentRunner> {
                    return std::make_unique<ClaudeRunner>(
                        chat.id(), chat.directory(), chat.conversationID(), options);
                }},
        {AgentKind::Codex,
            [](ChatSession &chat, const AgentOptions &options) -> std::unique_ptr<AgentRunner> {
                return std::make_unique<CodexRunner>(
                    chat.directory(), chat.conversationID(), options);
            }},
        {AgentKind::Antigravity,
            [](ChatSession &chat, const AgentOptions &options) -> std::unique_ptr<AgentRunner> {
                return std::make_unique<AntigravityRunner>(
                    chat.directory(), chat.conversationID(), options);
            }}};
}

QHash<AgentKind, ChatSession::RunnerFactory> &runnerFactories()
{
    // Shared by all chats; setRunnerFactory replaces or removes entries in this map.
    static QHash<AgentKind, ChatSession::RunnerFactory> factories = builtInRunnerFactories();
    return factories;
}

// Chat files are written off the GUI thread, one at a time, so that saves land in order.
QThreadPool &savePool()
{
    // The static pool is configured once. Its single thread runs saves in the order they were
    // queued, and an expiry timeout of -1 keeps that thread alive.
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(once)
    return pool;
}

ChatItem renameOldNotice(ChatItem item)
{
    // Only notices whose text contains that word are touched. The longer phrases are replaced
    // before the bare word, because replacing the word first would leave none of the phrases to
    // match.
    if (item.kind != ChatItem::Kind::Notice || !item.text.contains(u"Zed"))
        return item;
    item.text.replace(
        QStringLiteral("Zed から読み込んだ"), QStringLiteral("これまでのエディタから読み込んだ"));
    item.text.replace(QStringLiteral("Zed とは別の枝"), QStringLiteral("元の会話とは別の枝"));
    item.text.replace(QStringLiteral("Zed と同じ会話"), QStringLiteral("元の会話"));
    item.text.replace(QStringLiteral("Zed"), QStringLiteral("元のエディタ"));
    return item;
}

// Runs on the loading thread: the saved items as the chat shows them.
QList<ChatItem> loadItems(const QUuid &chat)
{
    QList<ChatItem> items = ChatArchive::load(chat).items;
    for (ChatItem &item : items) {
        // Each item is rewritten in place on the loading thread, before the GUI sees it.
        item = renameOldNotice(std::move(item));
        // Nobody can answer a request of an earlier run any more.
        if (item.kind == ChatItem::Kind::Approval
            && item.approvalState == ChatItem::ApprovalState::Waiting)
            item.approvalState = ChatItem::ApprovalState::Denied;
    }
    return items;
}

// Delay of the save timer in milliseconds; scheduleSave never restarts it, so streaming output is
// saved at most about every two seconds.
constexpr int StreamingSaveDelayMs = 2000;
// Interval of the single-shot timer that calls sendNextQueued.
constexpr int NextQueuedDelayMs = 300;

} // namespace

ChatSession::ChatSession(const QUuid &id,
    const QString &directory,
    AgentKind agent,
    AgentMode mode,
    const std::optional<QString> &model,
    const std::optional<QString> &effort,
    const std::optional<QString> &conversationID,
    QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_directory(directory)
    , m_agent(agent)
    , m_mode(mode)
    , m_model(model)
    , m_effort(effort)
    , m_conversationID(conversationID)
{
    // Set directly, without loadingChanged, because nothing can be connected yet during
    // construction. m_started below sees only the conversation id, since no items have been
    // loaded.
    m_loading = true;
    m_started = started();

    m_idleTimer.setSingleShot(true);
    // When the idle timer fires, the runner is asked to suspend; each runner decides whether an
    // open turn keeps its process.
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_runner)
            m_runner->suspend();
    });
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(StreamingSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &ChatSession::save);
    m_nextQueuedTimer.setSingleShot(true);
    m_nextQueuedTimer.setInterval(NextQueuedDelayMs);
    connect(&m_nextQueuedTimer, &QTimer::timeout, this, &ChatSession::sendNextQueued);

    // Loading begins at once. Until finishLoading runs, save only marks the chat dirty.
    startLoading();

    QPointer<ChatSession> self(this);
    // The handler holds a QPointer, so a request that arrives after this session is gone is denied
    // at once rather than left waiting.
    ApprovalServer::setHandler(
        m_id, [self](const QString &tool, const QJsonObject &input, ApprovalAnswer answer) {
            if (self)
                self->requestApproval(tool, input, std::move(answer));
            else
                answer(false, std::nullopt);
        });
}

ChatSession::~ChatSession()
{
    // Example: a notice is added before the read finishes. The worker waits for the loading
    // future, appends the notice and saves the whole list, queued behind any other saves on the
    // same thread.
    if (m_loading && m_dirtyWhileLoading) {
        // Gone before the file was read: what was added meanwhile still follows the file's
        // items, once the reading has finished.
        QtConcurrent::run(&savePool(), [id = m_id, loading = m_loadingFuture, added = m_items] {
            QList<ChatItem> items = loading.result();
            items += added;
            ChatArchive::save(items, id);
        });
    } else if (m_saveTimer.isActive()) {
        save();
    }
    // A helper process may still wait for these answers; it must not wait forever.
    const auto pending = std::exchange(m_pendingApprovals, {});
    // Each pending approval is denied, so the helper waiting for it is released.
    for (const ApprovalAnswer &reply : pending)
        reply(false, std::nullopt);
    // The runner is destroyed after this body; clearing its callback keeps it from calling into a
    // session that is being destroyed.
    if (m_runner)
        m_runner->onEvent = nullptr;
}

// ---- published state -------------------------------------------------------------------

void ChatSession::setAgent(AgentKind agent)
{
    if (m_agent == agent)
        return;
    m_agent = agent;
    emit agentChanged(agent);
}

void ChatSession::setMode(AgentMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}

void ChatSession::setModel(const std::optional<QString> &model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged(model);
}

void ChatSession::setEffort(const std::optional<QString> &effort)
{
    if (m_effort == effort)
        return;
    m_effort = effort;
    emit effortChanged(effort);
}

void ChatSession::setChrome(bool chrome)
{
    if (m_chrome == chrome)
        return;
    m_chrome = chrome;
    emit chromeChanged(chrome);
}

void ChatSession::setChromeHint(bool hint)
{
    if (m_chromeHint == hint)
        return;
    m_chromeHint = hint;
    emit chromeHintChanged(hint);
}

void ChatSession::setSuggestion(const std::optional<QString> &suggestion)
{
    if (m_suggestion == suggestion)
        return;
    m_suggestion = suggestion;
    emit suggestionChanged(suggestion);
}

void ChatSession::setViewers(const QStringList &viewers)
{
    if (m_viewers == viewers)
        return;
    m_viewers = viewers;
    emit viewersChanged(viewers);
}

void ChatSession::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

void ChatSession::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void ChatSession::setConversationID(const std::optional<QString> &id)
{
    if (m_conversationID == id)
        return;
    m_conversationID = id;
    emit conversationIDChanged(id);
    publishStarted();
}

void ChatSession::setWaitingApproval(bool waiting)
{
    if (m_waitingApproval == waiting)
        return;
    m_waitingApproval = waiting;
    emit waitingApprovalChanged(waiting);
}

void ChatSession::setQueue(const QList<QueuedMessage> &queue)
{
    if (m_queue == queue)
        return;
    m_queue = queue;
    emit queueChanged();
}

bool ChatSession::started() const
{
    // A chat has started once it has a conversation id or any user item.
    if (m_conversationID)
        return true;
    return std::any_of(m_items.cbegin(), m_items.cend(), [](const ChatItem &item) {
        return item.kind == ChatItem::Kind::User;
    });
}

void ChatSession::publishStarted()
{
    // Only ever turns true (items are not removed), so the scan runs until the first hit.
    if (m_started)
        return;
    m_started = started();
    if (m_started)
        emit startedChanged(true);
}

double ChatSession::idleLimitFrom(const QString &value)
{
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    // Example: ' 90 ' gives 90 and 0 is accepted, while 'abc' or '-5' fall back to the 600-second
    // default.
    return ok && seconds >= 0 && std::isfinite(seconds) ? seconds : 600.0;
}

double ChatSession::idleLimit()
{
    // Read once; later changes to the variable are not seen.
    static const double limit = idleLimitFrom(qEnvironmentVariable("VOREZARA_IDLE_LIMIT"));
    return limit;
}

// ---- transcript ------------------------------------------------------------------------

void ChatSession::appendItem(const ChatItem &item)
{
    m_items.append(item);
    // Reported as one appended row at the new last index.
    emit itemsAppended(int(m_items.size() - 1), 1);
    if (item.kind == ChatItem::Kind::User)
        publishStarted();
}

void ChatSession::replaceItem(qsizetype index, const ChatItem &item)
{
    // Out-of-range indexes are ignored, including the -1 that indexOf returns for an unknown id.
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index] = item;
    emit itemChanged(int(index));
}

qsizetype ChatSession::indexOf(const QUuid &item) const
{
    // Linear search by item id; returns -1 when the id is absent.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == item)
            return i;
    }
    return -1;
}

// ---- loading ---------------------------------------------------------------------------

void ChatSession::startLoading()
{
    // The watcher is a child of this session. If the session is destroyed first, its finished
    // handler never runs, and the destructor takes care of the items added meanwhile.
    auto *watcher = new QFutureWatcher<QList<ChatItem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishLoading(watcher->result());
    });
    // The future is kept so that the destructor can wait on the read if the session goes away
    // first.
    m_loadingFuture = QtConcurrent::run(QThreadPool::globalInstance(), &loadItems, m_id);
    watcher->setFuture(m_loadingFuture);
}

void ChatSession::finishLoading(QList<ChatItem> loaded)
{
    // Items that arrived while the file was read (a notice, an approval request) follow the
    // saved ones; nothing of either is dropped.
    if (!loaded.isEmpty()) {
        // Example: 40 saved items and 2 added during loading give 42, with the saved ones first.
        // An empty file leaves m_items unchanged and emits no reset.
        loaded.append(m_items);
        m_items = std::move(loaded);
        emit itemsReset();
        publishStarted();
    }
    setLoading(false);
    // A save that was requested during loading is carried out now that the full list is in place.
    if (std::exchange(m_dirtyWhileLoading, false))
        save();
    // Messages queued during loading are sent now, unless a turn is running or the chat has been
    // shut down.
    if (!m_running && !m_shutDown && !m_queue.isEmpty())
        sendNextQueued();
}

// ---- saving ----------------------------------------------------------------------------

void ChatSession::save()
{
    // Saving before the file has been read would replace it with the few items added since.
    if (m_loading) {
        m_dirtyWhileLoading = true;
        return;
    }
    m_saveTimer.stop();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        emit saved();
    });
    // QtConcurrent::run copies m_items into the task, so later changes do not affect a save that
    // is in flight.
    watcher->setFuture(QtConcurrent::run(&savePool(), &ChatArchive::save, m_items, m_id));
}

void ChatSession::scheduleSave()
{
    // Not restarted by every delta: a long stream is still saved every couple of seconds.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void ChatSession::flushSaves()
{
    // Blocks until every queued save has been written.
    savePool().waitForDone();
}

// ---- lifecycle -------------------------------------------------------------------------

void ChatSession::shutdown()
{
    // Set first, so finishLoading will not send queued messages after shutdown. Removing the
    // handler stops new approval requests from reaching this chat.
    m_shutDown = true;
    cancelSuggestionRun();
    ApprovalServer::removeHandler(m_id);
    // Stopping also closes a turn whose prompt had not reached the runner yet, so the chat is
    // never left running with nobody to end it; the turn's end saves the chat.
    stop();
    m_idleTimer.stop();
    m_nextQueuedTimer.stop();
    // The runner is retired only after stop; a pending delayed save is then written at once.
    dropRunner();
    if (m_saveTimer.isActive())
        save();
}

void ChatSession::settingsChanged()
{
    // Settings wait while a turn runs. Otherwise the runner is stopped and dropped, so the next
    // makeRunner uses the new options.
    if (m_running)
        return;
    if (m_runner)
        m_runner->stop();
    dropRunner();
    emit metaChanged(m_agent, m_conversationID);
}

void ChatSession::continuedByAgent()
{
    // The agent has gone on by itself: any suggestion run is cancelled, the suggestion token
    // advances and the suggestion is cleared. The chat is marked running and the idle timer
    // stopped.
    cancelSuggestionRun();
    ++m_suggestionToken;
    setSuggestion(std::nullopt);
    m_idleTimer.stop();
    if (!m_running) {
        setRunning(true);
        emit attentionChanged();
    }
}

void ChatSession::setRunnerFactory(AgentKind agent, RunnerFactory factory)
{
    // A null factory restores the built-in factory for that kind, and a kind without one is
    // removed.
    if (!factory)
        factory = builtInRunnerFactories().value(agent);
    if (factory)
        runnerFactories().insert(agent, std::move(factory));
    else
        runnerFactories().remove(agent);
}

AgentRunner *ChatSession::makeRunner()
{
    // Options are taken from the session's settings at the moment the runner is made.
    AgentOptions options;
    options.mode = m_mode;
    options.model = m_model;
    options.effort = m_effort;
    options.chrome = m_chrome;
    options.fork = m_forkOnResume;
    // The previous runner is retired first, so m_runner stays null when there is no factory or the
    // factory returns nothing.
    dropRunner();
    const RunnerFactory factory = runnerFactories().value(m_agent);
    if (factory)
        m_runner = factory(*this, options);
    if (!m_runner)
        return nullptr;
    AgentRunner *runner = m_runner.get();
    QPointer<ChatSession> self(this);
    // Events of a runner that has been dropped meanwhile belong to nobody.
    runner->onEvent = [self, runner](const AgentEvent &event) {
        if (self && self->m_runner.get() == runner)
            self->handle(event);
    };
    return runner;
}

void ChatSession::dropRunner()
{
    if (!m_runner)
        return;
    // The runner may be the one reporting right now; it is deleted once the call has unwound.
    m_retiredRunners.push_back(std::move(m_runner));
    // Queued to this session's event loop, so the clear runs after the current call unwinds and
    // deletes every runner retired so far.
    QMetaObject::invokeMethod(
        this, [this] { m_retiredRunners.clear(); }, Qt::QueuedConnection);
}
