#pragma once

#include "agents/model/AgentRunner.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class LineProcess;

// Drives one long-lived `claude` process per chat: prompts go in as stream-JSON user messages,
// every output line becomes AgentEvents. Lives and reports on the GUI thread.
class ClaudeRunner final : public QObject, public AgentRunner
{
    Q_OBJECT
public:
    ClaudeRunner(const QUuid &session,
        const QString &directory,
        const std::optional<QString> &conversationID,
        const AgentOptions &options,
        QObject *parent = nullptr);
    ~ClaudeRunner() override;

    void send(const QString &text) override;
    void stop() override;
    void suspend() override;

    // The arguments of the next start (without the executable).
    QStringList arguments() const;
    // One line of the tool's standard output.
    void handleLine(const QString &line);

    std::optional<QString> conversationID() const { return m_conversationID; }
    bool turnOpen() const { return m_turnOpen; }
    int backgroundTasks() const { return m_backgroundTasks; }
    bool hasRunningProcess() const;
    qint64 processId() const;

    // The "--permission-mode" value of a mode, and whether that mode asks through the approval
    // tool.
    static QString permissionMode(AgentMode mode);
    static bool asksForApproval(AgentMode mode);

    // Writes "agent <time> <message>" to standard output when VOREZARA_AGENT_LOG is set.
    static void log(const QString &message);
    static bool logging();

    // The MCP configuration arguments for a chat (the approval channel's by default; tests point
    // the helper at the application executable).
    using ApprovalArguments = std::function<QStringList(const QUuid &session, bool asks)>;
    static void setApprovalArguments(ApprovalArguments builder);

private:
    void start();
    void emitTool(const QJsonObject &block);
    void processExited(LineProcess *process, int status, const QString &stderrTail);
    // Lets go of the process: it is interrupted and cleans up after itself when it ends.
    void releaseProcess();

    QUuid m_session;
    QString m_directory;
    std::optional<QString> m_conversationID;
    // The conversation this runner was made with: a fork is only asked for while resuming it.
    std::optional<QString> m_originalConversationID;
    AgentOptions m_options;
    QPointer<LineProcess> m_process;
    bool m_turnOpen = false;
    int m_backgroundTasks = 0;
};
