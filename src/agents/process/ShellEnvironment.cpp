#include "agents/process/ShellEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ShellEnvironment {

namespace {

    constexpr int CaptureDeadlineMs = 4000;
    constexpr int TerminateGraceMs = 1000;
    // Start-up files that print without end must not fill our memory while we wait for them.
    constexpr qsizetype MaxOutputBytes = 16 * 1024 * 1024;
    constexpr char Marker[] = "__VOREZARA_ENV__\n";
    constexpr char Command[] = "printf '\\n__VOREZARA_ENV__\\n'; /usr/bin/env -0";

    QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }

    std::optional<QMap<QString, QString>> &cache()
    {
        static std::optional<QMap<QString, QString>> map;
        return map;
    }

    std::optional<QMap<QString, QString>> &injected()
    {
        static std::optional<QMap<QString, QString>> map;
        return map;
    }

    bool isExecutableFile(const QString &path)
    {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    }

    QString passwdShell()
    {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
        passwd entry{};
        passwd *found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0
            || !found || !found->pw_shell)
            return {};
        return QString::fromLocal8Bit(found->pw_shell);
    }

    // The first of $SHELL, the password database's shell and /bin/sh that can run at all.
    QString chooseShell(const QMap<QString, QString> &own)
    {
        for (const QString &candidate : {own.value(QStringLiteral("SHELL")), passwdShell()}) {
            if (!candidate.isEmpty() && isExecutableFile(candidate))
                return candidate;
        }
        return QStringLiteral("/bin/sh");
    }

    QByteArray runShell(const QString &shell)
    {
        QProcess process;
        process.setProgram(shell);
        process.setArguments({QStringLiteral("-l"),
            QStringLiteral("-i"),
            QStringLiteral("-c"),
            QString::fromLatin1(Command)});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] {
            // An interactive shell grabs the controlling terminal of its session; give it a session
            // of its own so it cannot take the one of whoever started us.
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
        });

        QByteArray output;
        const QDeadlineTimer deadline(CaptureDeadlineMs);
        process.start();
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()
            && output.size() <= MaxOutputBytes) {
            // waitForReadyRead gives up at once when the shell closed its output but keeps running.
            if (!process.waitForReadyRead(int(deadline.remainingTime())))
                process.waitForFinished(int(deadline.remainingTime()));
            output += process.readAllStandardOutput();
        }
        if (process.state() != QProcess::NotRunning) {
            // Not yet reaped, so the group still bears the shell's pid: stop whatever a start-up
            // file left waiting too, or it would keep the pipe open.
            const pid_t group = pid_t(process.processId());
            if (group > 0)
                ::kill(-group, SIGTERM);
            process.waitForFinished(TerminateGraceMs);
            output += process.readAllStandardOutput();
            if (process.state() != QProcess::NotRunning && group > 0)
                ::kill(-group, SIGKILL);
        }
        if (output.size() > MaxOutputBytes)
            return {};
        return output;
    }

    // Entries after the marker, NUL-separated, each name=value; the value may hold '=' and LF.
    void mergeCaptured(const QByteArray &output, QMap<QString, QString> &map)
    {
        const qsizetype marker = output.indexOf(Marker);
        if (marker < 0)
            return;
        const QByteArrayView entries =
            QByteArrayView(output).sliced(marker + qsizetype(sizeof Marker) - 1);
        QMap<QString, QString> captured;
        qsizetype start = 0;
        while (start < entries.size()) {
            qsizetype end = entries.indexOf('\0', start);
            if (end < 0)
                end = entries.size();
            const QByteArrayView item = entries.sliced(start, end - start);
            start = end + 1;
            const qsizetype equals = item.indexOf('=');
            if (equals <= 0)
                continue;
            // One variable in another encoding costs only itself, not the whole capture.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder(item);
            if (decoder.hasError())
                continue;
            const qsizetype at = text.indexOf(u'=');
            captured.insert(text.left(at), text.mid(at + 1));
        }
        for (auto it = captured.cbegin(); it != captured.cend(); ++it)
            map.insert(it.key(), it.value());
    }

    void repair(QMap<QString, QString> &map)
    {
        QStringList entries =
            map.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"))
                .split(u':', Qt::SkipEmptyParts);
        const QString home = QDir::homePath();
        for (const QString &dir : {home + QStringLiteral("/.local/bin"),
                 QStringLiteral("/opt/homebrew/bin"),
                 QStringLiteral("/usr/local/bin"),
                 home + QStringLiteral("/.npm-global/bin"),
                 home + QStringLiteral("/.bun/bin")}) {
            if (!entries.contains(dir))
                entries.append(dir);
        }
        map.insert(QStringLiteral("PATH"), entries.join(u':'));
        if (!map.contains(QStringLiteral("TERM")))
            map.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        if (!map.contains(QStringLiteral("LANG")))
            map.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    }

} // namespace

QMap<QString, QString> capture()
{
    QMap<QString, QString> map;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        map.insert(key, own.value(key));
    mergeCaptured(runShell(chooseShell(map)), map);
    repair(map);
    return map;
}

QMap<QString, QString> values()
{
    QMutexLocker locker(&lock());
    if (injected())
        return *injected();
    // Held during the capture, so that callers who come meanwhile wait for it instead of
    // starting a second shell.
    if (!cache())
        cache() = capture();
    return *cache();
}

QProcessEnvironment processEnvironment()
{
    QProcessEnvironment env;
    const auto map = values();
    for (auto it = map.begin(); it != map.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

std::optional<QString> find(const QString &name)
{
    const QStringList dirs = values().value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QString path = dir + u'/' + name;
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

void warmUp()
{
    QThreadPool::globalInstance()->start([] { values(); });
}

void setForTesting(const std::optional<QMap<QString, QString>> &environment)
{
    QMutexLocker locker(&lock());
    injected() = environment;
    if (!environment)
        cache().reset();
}

} // namespace ShellEnvironment
