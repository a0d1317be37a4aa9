#pragma once

#include "agents/approval/ApprovalHandler.h"
#include "agents/model/AgentKind.h"
#include "agents/model/AgentRunner.h"
#include "agents/model/ChatItem.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One chat: the transcript of one conversation with one agent tool in one project folder, the
// state the views show, and the operations that drive the agent. Lives on the GUI thread.
//
// The transcript is published incrementally (itemsReset / itemsAppended / itemChanged) so that
// a streamed delta touches one item, never the whole list.
class SuggestionRun;

class ChatSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(AgentKind agent READ agent WRITE setAgent NOTIFY agentChanged)
    Q_PROPERTY(AgentMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool chrome READ chrome WRITE setChrome NOTIFY chromeChanged)
    Q_PROPERTY(bool chromeHint READ chromeHint WRITE setChromeHint NOTIFY chromeHintChanged)
    Q_PROPERTY(bool waitingApproval READ waitingApproval NOTIFY waitingApprovalChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    Q_PROPERTY(QStringList viewers READ viewers WRITE setViewers NOTIFY viewersChanged)

public:
    ChatSession(const QUuid &id,
        const QString &directory,
        AgentKind agent,
        AgentMode mode,
        const std::optional<QString> &model,
        const std::optional<QString> &effort,
        const std::optional<QString> &conversationID,
        QObject *parent = nullptr);
    ~ChatSession() override;

    QUuid id() const { return m_id; }
    QString directory() const { return m_directory; }

    const QList<ChatItem> &items() const { return m_items; }
    bool running() const { return m_running; }
    bool loading() const { return m_loading; }
    AgentKind agent() const { return m_agent; }
    void setAgent(AgentKind agent);
    AgentMode mode() const { return m_mode; }
    void setMode(AgentMode mode);
    std::optional<QString> model() const { return m_model; }
    void setModel(const std::optional<QString> &model);
    std::optional<QString> effort() const { return m_effort; }
    void setEffort(const std::optional<QString> &effort);
    bool chrome() const { return m_chrome; }
    void setChrome(bool chrome);
    bool chromeHint() const { return m_chromeHint; }
    void setChromeHint(bool hint);
    std::optional<QString> conversationID() const { return m_conversationID; }
    bool waitingApproval() const { return m_waitingApproval; }
    std::optional<QString> suggestion() const { return m_suggestion; }
    void setSuggestion(const std::optional<QString> &suggestion);
    const QList<QueuedMessage> &queue() const { return m_queue; }
    QStringList viewers() const { return m_viewers; }
    void setViewers(const QStringList &viewers);

    // A conversation exists or the user has said something.
    bool started() const;
    // VOREZARA_IDLE_LIMIT in seconds, 600 when unset or not a number; read once.
    static double idleLimit();
    static double idleLimitFrom(const QString &value);

    bool forkOnResume() const { return m_forkOnResume; }
    void setForkOnResume(bool fork) { m_forkOnResume = fork; }
    std::optional<QString> importedFrom() const { return m_importedFrom; }
    void setImportedFrom(const std::optional<QString> &from) { m_importedFrom = from; }
    int suggestionToken() const { return m_suggestionToken; }

    // Lifecycle.
    void shutdown();
    void settingsChanged();
    void continuedByAgent();

    // Prompts and turns.
    void send(const QString &text, const std::optional<QString> &from = std::nullopt);
    void enqueue(const QString &text, const std::optional<QString> &from = std::nullopt);
    void sendNow(const QString &text, const std::optional<QString> &from = std::nullopt);
    void sendQueuedNow(const QUuid &id);
    void removeQueued(const QUuid &id);
    void stop();
    void note(const QString &text);

    // Approval decisions.
    void requestApproval(const QString &tool, const QJsonObject &input, ApprovalAnswer reply);
    void answer(const QUuid &item, ChatItem::ApprovalState state);
    void denyAllPending();

    // Reply changes.
    void revert(const QString &path, const QUuid &item);
    void revertAll(const QUuid &item);
    void accept(const QUuid &item);

    // Makes the runner for this chat; replaceable so that other agents' runners (and tests)
    // plug in without the chat knowing them. An empty factory restores the built-in one.
    using RunnerFactory =
        std::function<std::unique_ptr<AgentRunner>(ChatSession &chat, const AgentOptions &options)>;
    static void setRunnerFactory(AgentKind agent, RunnerFactory factory);
    AgentRunner *runner() const { return m_runner.get(); }

    // Waits until every chat file written so far is on disk (quit, tests).
    static void flushSaves();

signals:
    void itemsReset();
    void itemsAppended(int from, int count);
    void itemChanged(int index);
    // A revert of this changes item has finished (some files may have failed).
    void revertDone(const QUuid &item);

    void runningChanged(bool running);
    void loadingChanged(bool loading);
    void agentChanged(AgentKind agent);
    void modeChanged(AgentMode mode);
    void modelChanged(const std::optional<QString> &model);
    void effortChanged(const std::optional<QString> &effort);
    void chromeChanged(bool chrome);
    void chromeHintChanged(bool hint);
    void conversationIDChanged(const std::optional<QString> &id);
    void waitingApprovalChanged(bool waiting);
    void suggestionChanged(const std::optional<QString> &suggestion);
    void queueChanged();
    void viewersChanged(const QStringList &viewers);
    void startedChanged(bool started);
    // Something not published changed (an observed model name); views showing it refresh.
    void changed();

    // For the chat store: the agent or conversation to write into the saved session.
    void metaChanged(AgentKind agent, const std::optional<QString> &conversationID);
    // The user sent or queued a prompt (false), or a turn ended (true).
    void activity(bool replied);
    // The working and waiting sets of the store are to be recomputed.
    void attentionChanged();
    // The chat's attention counter is to be raised.
    void nudged();
    // A turn ended without error and a next-message suggestion was asked for under this token.
    void suggestionWanted(int token);
    // The chat file was written (after the background write finished).
    void saved();

private:
    // Transcript edits; each publishes only what changed.
    void appendItem(const ChatItem &item);
    void replaceItem(qsizetype index, const ChatItem &item);
    qsizetype indexOf(const QUuid &item) const;

    void setRunning(bool running);
    void setLoading(bool loading);
    void setConversationID(const std::optional<QString> &id);
    void setWaitingApproval(bool waiting);
    void setQueue(const QList<QueuedMessage> &queue);
    void publishStarted();

    void startLoading();
    void finishLoading(QList<ChatItem> loaded);
    void handle(const AgentEvent &event);
    void finishTurn(const std::optional<QString> &error);
    AgentRunner *makeRunner();
    void dropRunner();
    void sendNextQueued();
    void startIdleTimer();
    void suggestNext();
    void collectChanges();
    void cancelSuggestionRun();
    void startRevert(const QUuid &item, const QString &tree, const QStringList &paths);
    void finishRevert(const QUuid &item, const QStringList &restored, const QStringList &errors);

    // Saving: at once, or on a short debounce while a turn streams.
    void save();
    void scheduleSave();

    QUuid m_id;
    QString m_directory;
    QList<ChatItem> m_items;
    bool m_running = false;
    bool m_loading = false;
    AgentKind m_agent;
    AgentMode m_mode;
    std::optional<QString> m_model;
    std::optional<QString> m_effort;
    bool m_chrome = false;
    bool m_chromeHint = false;
    std::optional<QString> m_conversationID;
    bool m_waitingApproval = false;
    std::optional<QString> m_suggestion;
    QList<QueuedMessage> m_queue;
    QStringList m_viewers;
    bool m_started = false;

    QSet<QString> m_touchedFiles;
    std::unique_ptr<AgentRunner> m_runner;
    std::vector<std::unique_ptr<AgentRunner>> m_retiredRunners;
    std::optional<QString> m_beforeTree;
    QTimer m_idleTimer;
    QTimer m_saveTimer;
    QTimer m_nextQueuedTimer;
    QHash<QUuid, ApprovalAnswer> m_pendingApprovals;
    QTimer m_approvalTimer;
    bool m_forkOnResume = false;
    std::optional<QString> m_importedFrom;
    int m_suggestionToken = 0;
    // The suggestion's model run; ended with its process group when the chat moves on.
    QPointer<SuggestionRun> m_suggestionRun;
    // Raised whenever a turn is started, stopped or the chat shuts down: a prompt whose
    // background snapshot finishes under an older token is not handed to the runner.
    quint64 m_turnToken = 0;
    bool m_shutDown = false;
    // Items were added while loading; they are saved once the file's items are in front.
    bool m_dirtyWhileLoading = false;
    QFuture<QList<ChatItem>> m_loadingFuture;
};
