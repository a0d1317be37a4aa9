/*
 * Prepares a folder of symlinks to the one fake agent executable, writes its scenario files, and
 * builds the environment that points child processes at them. Every setter updates the maps
 * m_scenarios or m_variables and then calls changed(). Once installAsShellEnvironment has been
 * called, changed() pushes the full environment into ShellEnvironment, and the destructor clears
 * that override again. log, log(event) and starts read back, in layers, the JSON Lines file that
 * the fake appends to through FAKE_AGENT_LOG.
 */
#include "support/FakeAgent.h"

#include "agents/process/ShellEnvironment.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace {

// An empty tool names the shared variable; otherwise the tool is appended in upper case, so codex
// becomes FAKE_AGENT_SCENARIO_CODEX.
QString variableFor(const QString &tool)
{
    return tool.isEmpty() ? QStringLiteral("FAKE_AGENT_SCENARIO")
                          : QStringLiteral("FAKE_AGENT_SCENARIO_") + tool.toUpper();
}

} // namespace

FakeAgent::FakeAgent(const QString &folder)
    : m_folder(folder)
{
    // Files go into the caller's folder, so the object's own directory is removed right away.
    m_ownDir.remove();
    makeBin();
}

FakeAgent::FakeAgent()
    : m_folder(m_ownDir.path())
{
    makeBin();
}

void FakeAgent::makeBin()
{
    QDir().mkpath(binFolder());
    for (const char *tool : {"claude", "codex", "agy"})
        QFile::link(TestUtil::fakeAgentExecutable(), toolPath(QLatin1String(tool)));
}

FakeAgent::~FakeAgent()
{
    if (m_installed)
        ShellEnvironment::setForTesting(std::nullopt);
}

void FakeAgent::setScenario(const QList<QJsonObject> &steps)
{
    setScenario(QString(), steps);
}

void FakeAgent::setScenario(const QString &tool, const QList<QJsonObject> &steps)
{
    // The shared scenario is scenario.jsonl, and a tool's own is scenario-<tool>.jsonl. Each step
    // is one compact JSON line, and an empty list leaves an empty file.
    const QString path = m_folder + QStringLiteral("/scenario")
        + (tool.isEmpty() ? QString() : u'-' + tool) + QStringLiteral(".jsonl");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QJsonObject &step : steps)
            file.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
    }
    // The path is registered even if the file could not be opened.
    m_scenarios.insert(variableFor(tool), path);
    changed();
}

void FakeAgent::setScenarioFile(const QString &path)
{
    setScenarioFile(QString(), path);
}

void FakeAgent::setScenarioFile(const QString &tool, const QString &path)
{
    m_scenarios.insert(variableFor(tool), path);
    changed();
}

void FakeAgent::clearScenarios()
{
    m_scenarios.clear();
    changed();
}

QString FakeAgent::scenarioFixture(const QString &dialect, const QString &name)
{
    return TestUtil::fixture(
        QStringLiteral("scenarios/") + dialect + u'/' + name + QStringLiteral(".jsonl"));
}

void FakeAgent::setVariable(const QString &name, const QString &value)
{
    m_variables.insert(name, value);
    changed();
}

QList<QJsonObject> FakeAgent::log() const
{
    QList<QJsonObject> lines;
    QFile file(logPath());
    // A missing log, as after a test removes it, reads as no entries.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // Lines that are not JSON objects, including the empty piece after the last line feed, are
        // skipped.
        if (document.isObject())
            lines.append(document.object());
    }
    return lines;
}

QList<QJsonObject> FakeAgent::log(const QString &event) const
{
    QList<QJsonObject> lines;
    for (const QJsonObject &line : log())
        if (line.value(QLatin1String("event")).toString() == event)
            lines.append(line);
    return lines;
}

QList<QJsonObject> FakeAgent::starts(const QString &tool) const
{
    QList<QJsonObject> lines;
    for (const QJsonObject &line : log(QStringLiteral("start")))
        if (line.value(QLatin1String("tool")).toString() == tool)
            lines.append(line);
    return lines;
}

QMap<QString, QString> FakeAgent::environment() const
{
    QMap<QString, QString> map;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Drops any FAKE_AGENT_ variables inherited from the test process, so that only this object's
    // scenarios and variables reach the fake.
    for (const QString &name : system.keys())
        if (!name.startsWith(QLatin1String("FAKE_AGENT_")))
            map.insert(name, system.value(name));
    // The bin folder comes first, so the tool names resolve to the fake links before any installed
    // programs.
    map.insert(QStringLiteral("PATH"), binFolder() + QStringLiteral(":/usr/bin:/bin"));
    map.insert(QStringLiteral("FAKE_AGENT_LOG"), logPath());
    for (auto it = m_scenarios.begin(); it != m_scenarios.end(); ++it)
        map.insert(it.key(), it.value());
    // Variables are inserted last and override a scenario variable of the same name.
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void FakeAgent::installAsShellEnvironment()
{
    m_installed = true;
    changed();
}

void FakeAgent::changed()
{
    // Until installAsShellEnvironment is called, changes only affect environments built later with
    // environment().
    if (m_installed)
        ShellEnvironment::setForTesting(environment());
}
