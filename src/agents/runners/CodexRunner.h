#pragma once

#include "agents/model/AgentRunner.h"
#include "agents/runners/ProcessHandle.h"

#include <QObject>

#include <optional>

// Codex keeps no process between prompts: every prompt is one `codex exec --json` process with
// the prompt on stdin, and the thread id carries the conversation on. The process's end is the
// end of the turn.
class CodexRunner : public QObject, public AgentRunner
{
    Q_OBJECT
public:
    CodexRunner(const QString &directory,
        const std::optional<QString> &conversationID,
        const AgentOptions &options,
        QObject *parent = nullptr);
    ~CodexRunner() override;

    void send(const QString &text) override;
    void stop() override;
    void suspend() override { }

    std::optional<QString> conversationID() const { return m_conversationID; }
    static QStringList arguments(
        const std::optional<QString> &conversationID, const AgentOptions &options);
    static constexpr auto DefaultModel = "gpt-6-sol";

    // One output line of the tool (public so that tests can feed captured lines).
    void handle(const QString &line);

    // The end of one of our processes (reported by the process helper).
    void processEnded(LineProcess *process, int status, const QString &stderrTail);

private:
    void handleItem(const QJsonObject &item, bool completed);

    QString m_directory;
    std::optional<QString> m_conversationID;
    AgentOptions m_options;
    ProcessHandle m_process;
    std::optional<QString> m_failedMessage;
};
