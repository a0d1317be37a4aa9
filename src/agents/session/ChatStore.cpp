/*
 * Keeps one ChatSession per session id in m_sessions. session() returns the registered chat, asks
 * the remote hooks for a mirrored chat when the project is remote, or else builds a local chat
 * from the saved record, with the last-used preferences filling gaps. adopt() registers the chat
 * and wires its signals: activity goes to touch(), running and approval changes queue a recount of
 * m_waiting and m_working, nudges bump m_nudges, and meta changes of local chats are written back
 * to ProjectStore through sessionAfterChatChange. release, remove and dropRemote stop a chat and
 * then forget() it, which deletes it later and emits removed.
 */
#include "agents/session/ChatStore.h"

#include "agents/catalog/AgentPreferences.h"
#include "agents/session/ChatSession.h"
#include "remote/RemoteChatHooks.h"
#include "workspace/ProjectStore.h"

#include <QPointer>

namespace {

// A function-local static, so the handler exists at first use and is shared by the static
// setTouchHandler and touch; it stays empty until one is set.
ChatStore::TouchHandler &touchHandler()
{
    static ChatStore::TouchHandler handler;
    return handler;
}

// Until a workspace installs its own: stamp the activity and, after a reply, mark the chat
// unread (without windows nothing shows it).
void touchProjectStore(const QUuid &id, bool replied)
{
    ProjectStore *store = ProjectStore::shared();
    // Works on a copy of the project list and writes the whole list back through setProjects only
    // when the session is found; with no match nothing is written.
    QList<Project> projects = store->projects();
    for (Project &project : projects) {
        if (Session *s = project.session(id)) {
            s->lastActive = QDateTime::currentDateTimeUtc();
            if (replied)
                s->unread = true;
            // Stops at the first project that holds the id.
            store->setProjects(projects);
            return;
        }
    }
}

} // namespace

Session sessionAfterChatChange(const Session &stored,
    AgentKind agent,
    const std::optional<QString> &conversationID,
    AgentMode mode,
    const std::optional<QString> &model,
    const std::optional<QString> &effort,
    bool chrome)
{
    // Starts from the stored copy, so fields not reported here keep their saved values.
    Session updated = stored;
    updated.agent = agent;
    updated.mode = mode;
    updated.model = model;
    updated.effort = effort;
    // Chrome off is stored as absent rather than false, so the field is either true or empty.
    updated.chrome = chrome ? std::optional<bool>(true) : std::nullopt;
    // Example: stored forkOnResume true, conversationID "a", no originalConversationID; the chat
    // reports "b", so originalConversationID becomes "a" and forkOnResume is cleared. Reporting
    // "a" again leaves both untouched.
    if (conversationID != stored.conversationID) {
        // The first conversation after a fork of a restored chat: remember where it came from.
        if (stored.forkOnResume.value_or(false) && !stored.originalConversationID)
            updated.originalConversationID = stored.conversationID;
        updated.forkOnResume = std::nullopt;
    }
    updated.conversationID = conversationID;
    return updated;
}

ChatStore *ChatStore::shared()
{
    // Created on first call and never deleted, so the destructor never runs for the shared
    // instance.
    static ChatStore *instance = new ChatStore;
    return instance;
}

ChatStore::ChatStore(QObject *parent)
    : QObject(parent)
{
}

ChatStore::~ChatStore()
{
    // Deletes every chat at once instead of through the event loop.
    reset();
}

void ChatStore::setTouchHandler(TouchHandler handler)
{
    touchHandler() = std::move(handler);
}

void ChatStore::touch(const QUuid &session, bool replied)
{
    if (touchHandler())
        touchHandler()(session, replied);
    else
        touchProjectStore(session, replied);
}

ChatSession *ChatStore::loaded(const QUuid &id) const
{
    return m_sessions.value(id);
}

bool ChatStore::isMirrored(const ChatSession *chat) const
{
    // Without hooks every chat counts as local.
    return m_remote && m_remote->hostOf(chat).has_value();
}

ChatSession *ChatStore::session(
    const Session &record, const QString &directory, const QUuid &projectID)
{
    // An already loaded chat wins, and record, directory and projectID are then ignored.
    if (ChatSession *chat = m_sessions.value(record.id))
        return chat;

    if (m_remote) {
        // Only the project with projectID is checked. If the hooks return no chat for a remote
        // project, a local chat is built below instead.
        for (const Project &project : ProjectStore::shared()->projects()) {
            if (project.id != projectID)
                continue;
            if (project.remote) {
                if (ChatSession *chat = m_remote->chatSession(record, projectID, *project.remote)) {
                    // Adopted without a project id, so a mirrored chat gets no write-back
                    // connection.
                    adopt(record.id, chat, std::nullopt, record);
                    return chat;
                }
            }
            break;
        }
    }

    // Missing record fields fall back to the last used agent and mode, and to the last model and
    // effort of the chosen agent.
    const AgentKind agent = record.agent.value_or(AgentPreferences::lastAgent());
    const AgentMode mode = record.mode.value_or(AgentPreferences::lastMode());
    const std::optional<QString> model =
        record.model ? record.model : AgentPreferences::lastModel(agent);
    const std::optional<QString> effort =
        record.effort ? record.effort : AgentPreferences::lastEffort(agent);
    auto *chat =
        new ChatSession(record.id, directory, agent, mode, model, effort, record.conversationID);
    chat->setForkOnResume(record.forkOnResume.value_or(false));
    chat->setChrome(record.chrome.value_or(false));
    chat->setImportedFrom(record.importedFrom);
    adopt(record.id, chat, projectID, record);
    return chat;
}

void ChatStore::adopt(const QUuid &id,
    ChatSession *chat,
    const std::optional<QUuid> &projectID,
    const Session &record)
{
    // Parented to the store so it is deleted with it; every connection below uses the store as
    // context, so the disconnect in forget() and reset() removes them all.
    chat->setParent(this);
    m_sessions.insert(id, chat);
    // touch is static, so the lambda needs only the id.
    connect(chat, &ChatSession::activity, this, [id](bool replied) { touch(id, replied); });
    connect(chat, &ChatSession::attentionChanged, this, &ChatStore::attentionChanged);
    connect(chat, &ChatSession::runningChanged, this, &ChatStore::attentionChanged);
    connect(chat, &ChatSession::waitingApprovalChanged, this, &ChatStore::attentionChanged);
    connect(chat, &ChatSession::nudged, this, [this, id] { nudge(id); });
    if (projectID) {
        // Local chats only: what the chat learns goes into its saved session.
        connect(chat,
            &ChatSession::metaChanged,
            this,
            [this, chat = QPointer<ChatSession>(chat), record, project = *projectID](
                AgentKind agent, const std::optional<QString> &conversationID) {
                // The QPointer skips meta signals that arrive after the chat was deleted;
                // writeBack uses only the id of the record captured at adoption.
                if (chat)
                    writeBack(chat, record, project, agent, conversationID);
            });
    }
}

void ChatStore::writeBack(ChatSession *chat,
    const Session &record,
    const QUuid &projectID,
    AgentKind agent,
    const std::optional<QString> &conversationID)
{
    ProjectStore *store = ProjectStore::shared();
    QList<Project> projects = store->projects();
    for (Project &project : projects) {
        if (project.id != projectID)
            continue;
        Session *stored = project.session(record.id);
        // A session no longer in its project is not written back.
        if (!stored)
            return;
        const Session updated = sessionAfterChatChange(*stored,
            agent,
            conversationID,
            chat->mode(),
            chat->model(),
            chat->effort(),
            chat->chrome());
        // No setProjects when nothing changed, so repeated meta signals cause no change notice or
        // save.
        if (updated == *stored)
            return;
        *stored = updated;
        store->setProjects(projects); // announces the change and schedules the save
        return;
    }
}

void ChatStore::release(const QUuid &id)
{
    ChatSession *chat = m_sessions.value(id);
    if (!chat)
        return;
    // A busy chat stays loaded, and release returns without a signal.
    if (chat->running() || chat->waitingApproval() || chat->loading() || !chat->queue().isEmpty())
        return;
    if (isMirrored(chat))
        m_remote->close(chat);
    else
        chat->shutdown();
    forget(id);
}

void ChatStore::remove(const QUuid &id)
{
    ChatSession *chat = m_sessions.value(id);
    if (!chat)
        return;
    if (isMirrored(chat))
        m_remote->close(chat);
    else
        chat->shutdown();
    forget(id);
}

void ChatStore::forget(const QUuid &id)
{
    // take() removes the entry first, so lookups made while the chat is being deleted already miss
    // it.
    ChatSession *chat = m_sessions.take(id);
    if (!chat)
        return;
    // Disconnecting before deleteLater keeps any signal the chat still sends from reaching the
    // store.
    disconnect(chat, nullptr, this, nullptr);
    chat->deleteLater();
    emit removed(id);
}

void ChatStore::nudge(const QUuid &id)
{
    // operator[] starts a new id at zero, so its first nudge gives 1.
    ++m_nudges[id];
    emit nudgesChanged();
}

void ChatStore::attentionChanged()
{
    // Each call queues its own recount of the current state; waitingChanged and workingChanged
    // fire only when a set actually differs from the last one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QSet<QUuid> waiting;
            QSet<QUuid> working;
            for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
                if (it.value()->waitingApproval())
                    waiting.insert(it.key());
                if (it.value()->running())
                    working.insert(it.key());
            }
            if (waiting != m_waiting) {
                m_waiting = waiting;
                emit waitingChanged(m_waiting);
            }
            if (working != m_working) {
                m_working = working;
                emit workingChanged(m_working);
            }
        },
        Qt::QueuedConnection);
}

void ChatStore::shutdownAll()
{
    // Chats stay registered; std::as_const avoids detaching the hash.
    for (ChatSession *chat : std::as_const(m_sessions)) {
        if (isMirrored(chat))
            m_remote->close(chat);
        else
            chat->shutdown();
    }
}

bool ChatStore::anyRunning() const
{
    for (ChatSession *chat : m_sessions) {
        if (chat->running() && !isMirrored(chat))
            return true;
    }
    return false;
}

void ChatStore::dropRemote(const QString &host)
{
    if (m_remote) {
        // The keys are copied because forget() removes entries while the loop runs.
        const QList<QUuid> ids = m_sessions.keys();
        for (const QUuid &id : ids) {
            ChatSession *chat = m_sessions.value(id);
            // hostOf of a local chat is empty and never equals host.
            if (m_remote->hostOf(chat) == host) {
                m_remote->close(chat);
                forget(id);
            }
        }
    }
    // Recounts even when there are no hooks.
    attentionChanged();
}

void ChatStore::reset()
{
    const QList<QUuid> ids = m_sessions.keys();
    for (const QUuid &id : ids) {
        // Deleted immediately: removed is not emitted, and mirrored chats are not closed through
        // the hooks.
        ChatSession *chat = m_sessions.take(id);
        disconnect(chat, nullptr, this, nullptr);
        if (!isMirrored(chat))
            chat->shutdown();
        delete chat;
    }
    m_waiting.clear();
    m_working.clear();
    m_nudges.clear();
}
