#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Installs the fake agent tool (tests/fakeagent) as claude, codex and agy in a temporary bin
// folder, writes the scenarios it plays and reads back the log of what it saw.
//
//   FakeAgent fake(home());
//   fake.setScenario({{{"read", true}}, {{"out", "..."}}});
//   fake.installAsShellEnvironment();   // child processes now find the fake on PATH
//   ... QTRY_COMPARE(fake.log("exit").size(), 1);
class FakeAgent
{
public:
    // Keeps bin/, the scenarios and the log below `folder` (for example the TempHome).
    explicit FakeAgent(const QString &folder);
    // Uses a temporary folder of its own.
    FakeAgent();
    ~FakeAgent();
    FakeAgent(const FakeAgent &) = delete;
    FakeAgent &operator=(const FakeAgent &) = delete;

    QString binFolder() const { return m_folder + QStringLiteral("/bin"); }
    // bin/claude, bin/codex or bin/agy
    QString toolPath(const QString &tool) const { return binFolder() + u'/' + tool; }
    QString logPath() const { return m_folder + QStringLiteral("/fake-agent.log"); }

    // The scenario that every tool plays (unless a tool has its own).
    void setScenario(const QList<QJsonObject> &steps);
    // The scenario of one tool: "claude", "codex" or "agy".
    void setScenario(const QString &tool, const QList<QJsonObject> &steps);
    // A ready scenario file, for example scenarioFixture("claude", "text").
    void setScenarioFile(const QString &path);
    void setScenarioFile(const QString &tool, const QString &path);
    // Back to the dialects' default answers.
    void clearScenarios();
    // tests/fixtures/scenarios/<dialect>/<name>.jsonl
    static QString scenarioFixture(const QString &dialect, const QString &name);

    // Another variable for the fake, e.g. FAKE_AGENT_SESSION or FAKE_AGENT_AGY_MODELS.
    void setVariable(const QString &name, const QString &value);

    // Every log line as an object, in order; with an event name, only those lines.
    QList<QJsonObject> log() const;
    QList<QJsonObject> log(const QString &event) const;
    // The start lines of one tool.
    QList<QJsonObject> starts(const QString &tool) const;

    // This process's environment with PATH = bin folder + ":/usr/bin:/bin" and the FAKE_AGENT_*
    // variables of the current scenarios.
    QMap<QString, QString> environment() const;
    // Hands environment() to ShellEnvironment::setForTesting, again after every later change,
    // and restores capturing on destruction.
    void installAsShellEnvironment();

private:
    void makeBin();
    void changed();

    QTemporaryDir m_ownDir;
    QString m_folder;
    QMap<QString, QString> m_scenarios; // variable name -> scenario path
    QMap<QString, QString> m_variables;
    bool m_installed = false;
};
