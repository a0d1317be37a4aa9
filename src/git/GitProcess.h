#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One blocking git run shared by the two public runners. Both pipes are drained on the calling
// thread with poll(), so a child that fills one pipe while we wait on the other cannot stall.
namespace GitProcess {

enum class Stderr { Capture, Discard };

struct Outcome
{
    bool started = false;
    int exitStatus = -1; // -1 unless the child exited normally
    QByteArray output;
    QByteArray error;     // captured standard error
    QString startFailure; // the system's description when the child could not start
};

// The git executable: the one on the login shell's PATH, else "/usr/bin/git".
QString executable();

// Runs git with "-c core.quotepath=off" before `arguments`, in `folder`, standard input at
// /dev/null and exactly `environment` as the child's environment.
Outcome run(const QStringList &arguments,
    const QString &folder,
    const QMap<QString, QString> &environment,
    Stderr stderrMode);

} // namespace GitProcess
