#pragma once

#include "workspace/Session.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class ChatSession;
class RemoteChatHooks;

// The live chats of the process: one ChatSession per saved session, made on first demand and
// handed out again afterwards. It writes what a chat learns (agent, settings, conversation)
// back into the project store, and keeps the sets of chats that work or wait for an approval
// with a per-chat attention counter.
//
// The store owns its chats. A chat that leaves it (release, remove, dropRemote) is deleted
// later on the event loop, so holders keep a QPointer and see it become null.
class ChatStore : public QObject
{
    Q_OBJECT
public:
    static ChatStore *shared();
    explicit ChatStore(QObject *parent = nullptr);
    ~ChatStore() override;

    // The chat of a saved session, made and registered when it is not loaded yet; never null.
    ChatSession *session(const Session &record, const QString &directory, const QUuid &projectID);
    // The registered chat, or null; never makes one.
    ChatSession *loaded(const QUuid &id) const;
    ChatSession *existing(const QUuid &id) const { return loaded(id); }
    QHash<QUuid, ChatSession *> sessions() const { return m_sessions; }

    // Drops the chat unless it runs, waits for an approval, loads or has queued prompts.
    void release(const QUuid &id);
    // Takes the chat out whatever it does and shuts it down (a chat archived or closed, its
    // project removed).
    void remove(const QUuid &id);

    void nudge(const QUuid &id);
    // Recomputes `waiting` and `working` on a later turn of the event loop.
    void attentionChanged();
    // At quit: stops every chat and leaves them registered.
    void shutdownAll();
    // Forgets every chat mirrored from this host.
    void dropRemote(const QString &host);

    QSet<QUuid> waiting() const { return m_waiting; }
    QSet<QUuid> working() const { return m_working; }
    QHash<QUuid, int> nudges() const { return m_nudges; }
    // A local chat runs a turn (mirrored chats do not count).
    bool anyRunning() const;

    // The remote client installs itself here; null means every chat is local.
    void setRemoteHooks(RemoteChatHooks *hooks) { m_remote = hooks; }
    // Stamps a session's activity (the workspace installs its own; the default updates the
    // project store directly).
    using TouchHandler = std::function<void(const QUuid &session, bool replied)>;
    static void setTouchHandler(TouchHandler handler);
    static void touch(const QUuid &session, bool replied);

    // Tests: shut down and forget every chat and counter.
    void reset();

signals:
    void waitingChanged(const QSet<QUuid> &waiting);
    void workingChanged(const QSet<QUuid> &working);
    void nudgesChanged();
    // A chat left the store; holders should let go of it.
    void removed(const QUuid &id);

private:
    void adopt(const QUuid &id,
        ChatSession *chat,
        const std::optional<QUuid> &projectID,
        const Session &record);
    void writeBack(ChatSession *chat,
        const Session &record,
        const QUuid &projectID,
        AgentKind agent,
        const std::optional<QString> &conversationID);
    void forget(const QUuid &id);
    bool isMirrored(const ChatSession *chat) const;

    QHash<QUuid, ChatSession *> m_sessions;
    QSet<QUuid> m_waiting;
    QSet<QUuid> m_working;
    QHash<QUuid, int> m_nudges;
    RemoteChatHooks *m_remote = nullptr;
};

// The store's updated copy of a saved session after its chat reported this agent and
// conversation with these settings; equal to `stored` when nothing changed.
Session sessionAfterChatChange(const Session &stored,
    AgentKind agent,
    const std::optional<QString> &conversationID,
    AgentMode mode,
    const std::optional<QString> &model,
    const std::optional<QString> &effort,
    bool chrome);
