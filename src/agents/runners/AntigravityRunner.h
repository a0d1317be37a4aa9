#pragma once

#include "agents/model/AgentRunner.h"
#include "agents/runners/ProcessHandle.h"

#include <QObject>

#include <optional>

// One long-lived `agy` process per chat, fed stream-JSON user messages; answers arrive as text
// deltas per numbered step, tools as state changes of steps.
class AntigravityRunner : public QObject, public AgentRunner
{
    Q_OBJECT
public:
    AntigravityRunner(const QString &directory,
        const std::optional<QString> &conversationID,
        const AgentOptions &options,
        QObject *parent = nullptr);
    ~AntigravityRunner() override;

    void send(const QString &text) override;
    void stop() override;
    void suspend() override;

    std::optional<QString> conversationID() const { return m_conversationID; }
    bool hasProcess() const { return bool(m_process); }
    static QStringList arguments(
        const std::optional<QString> &conversationID, const AgentOptions &options);

    // One output line of the tool (public so that tests can feed captured lines).
    void handle(const QString &line);

    // The end of one of our processes (reported by the process helper).
    void processEnded(LineProcess *process, int status, const QString &stderrTail);

private:
    void start();
    void endProcess();
    // Step indexes restart with every turn and every process; items must never collide.
    QString stepKey(const QString &index) const;

    QString m_directory;
    std::optional<QString> m_conversationID;
    AgentOptions m_options;
    ProcessHandle m_process;
    bool m_turnOpen = false;
    QString m_runnerTag;
    int m_turn = 0;
};
