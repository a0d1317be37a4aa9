#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One child process that speaks in lines: text goes to its standard input, its standard output
// arrives line by line on the GUI thread, and its end reports the exit status with the tail of
// its standard error. Every agent tool runs in one.
class LineProcess : public QObject
{
    Q_OBJECT
public:
    LineProcess(const QString &executable,
                const QStringList &arguments,
                const QString &directory,
                QObject *parent = nullptr);
    ~LineProcess() override;

    // Every non-empty, valid UTF-8 line (a CR before the LF is kept).
    std::function<void(const QString &line)> onLine;
    // Once, after the child ended: exit code or signal number, and up to 600 characters of stderr.
    std::function<void(int status, const QString &stderrTail)> onExit;

    Result<void> run();
    void write(const QString &text); // one line; dropped when the child is not running
    void closeInput();
    void terminate(); // SIGINT, then SIGTERM 1.5 s later if still running
    bool isRunning() const;
    qint64 processId() const;

private:
    class Private;
    Private *d;
};
