#include "agents/process/LineProcess.h"

#include "agents/process/ShellEnvironment.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>

// Interim implementation on QProcess; the process-group and reaping rules replace it.
class LineProcess::Private
{
public:
    QProcess process;
    QByteArray buffer;
    QByteArray errors;
};

LineProcess::LineProcess(const QString &executable, const QStringList &arguments, const QString &directory, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->process.setProgram(executable);
    d->process.setArguments(arguments);
    d->process.setWorkingDirectory(directory);
    QProcessEnvironment env = ShellEnvironment::processEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    d->process.setProcessEnvironment(env);
    connect(&d->process, &QProcess::readyReadStandardOutput, this, [this] {
        d->buffer += d->process.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype nl; (nl = d->buffer.indexOf('\n', start)) >= 0; start = nl + 1) {
            const QByteArray line = d->buffer.sliced(start, nl - start);
            if (!line.isEmpty() && onLine)
                onLine(QString::fromUtf8(line));
        }
        d->buffer.remove(0, start);
    });
    connect(&d->process, &QProcess::readyReadStandardError, this, [this] {
        d->errors += d->process.readAllStandardError();
        if (d->errors.size() > 16000)
            d->errors.remove(0, 8000);
    });
    connect(&d->process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        if (!d->buffer.isEmpty() && onLine)
            onLine(QString::fromUtf8(d->buffer));
        d->buffer.clear();
        if (onExit)
            onExit(code, QString::fromUtf8(d->errors).right(600));
    });
}

LineProcess::~LineProcess()
{
    d->process.disconnect(this);
    if (d->process.state() != QProcess::NotRunning) {
        d->process.kill();
        d->process.waitForFinished(1000);
    }
    delete d;
}

Result<void> LineProcess::run()
{
    d->process.start();
    if (!d->process.waitForStarted())
        return Error(d->process.errorString());
    return {};
}

void LineProcess::write(const QString &text)
{
    if (isRunning())
        d->process.write((text + u'\n').toUtf8());
}

void LineProcess::closeInput()
{
    d->process.closeWriteChannel();
}

void LineProcess::terminate()
{
    if (!isRunning())
        return;
    ::kill(pid_t(d->process.processId()), SIGINT);
    QPointer<QProcess> process(&d->process);
    QTimer::singleShot(1500, &d->process, [process] {
        if (process && process->state() == QProcess::Running)
            process->terminate();
    });
}

bool LineProcess::isRunning() const
{
    return d->process.state() == QProcess::Running;
}

qint64 LineProcess::processId() const
{
    return d->process.processId();
}
