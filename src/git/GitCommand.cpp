/*
 * Runs git through GitProcess with the ShellEnvironment values plus GIT_TERMINAL_PROMPT=0,
 * captures standard error, and decodes both streams as UTF-8.
 */
#include "git/GitCommand.h"

#include "agents/process/ShellEnvironment.h"
#include "git/GitProcess.h"

#include <QUtf8StringView>

namespace {

QString utf8OrEmpty(const QByteArray &bytes)
{
    // Invalid UTF-8 becomes an empty string rather than a lossy decode.
    return QUtf8StringView(bytes).isValidUtf8() ? QString::fromUtf8(bytes) : QString();
}

} // namespace

GitCommand::Result GitCommand::run(const QStringList &arguments, const QString &folder)
{
    QMap<QString, QString> environment = ShellEnvironment::values();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    const GitProcess::Outcome outcome =
        GitProcess::run(arguments, folder, environment, GitProcess::Stderr::Capture);
    if (!outcome.started)
        return {false, QString(), outcome.startFailure};
    // A child killed by a signal leaves exitStatus at -1, so ok is false.
    return {outcome.exitStatus == 0, utf8OrEmpty(outcome.output), utf8OrEmpty(outcome.error)};
}
