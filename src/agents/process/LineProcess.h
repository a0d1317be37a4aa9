#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QProcess;

// One child process that speaks in lines: text goes to its standard input, its standard output
// arrives line by line on the GUI thread, and its end reports the exit status with the tail of
// its standard error. Every agent tool runs in one.
//
// The child leads a session and process group of its own and dies with us (parent-death
// signal), so run() belongs on the GUI thread, which lives as long as the application.
// Stopping signals the whole group. The exit is reported once the child has been reaped, after
// the output it left in the pipes: a grandchild that keeps the pipe open (a dev server started
// in the background) does not hold the report back, and what it prints later is not read.
//
// Start failures: run() checks the executable and the working folder first and returns an
// error without calling back. A failure the system only reports after run() returned (an exec
// error such as an unknown file format) ends like a child that exited with StartFailedStatus,
// with the reason as the stderr tail.
//
// Callbacks run on the GUI thread and may destroy the LineProcess; nothing is called after
// that. Destroying it while the child runs stops the whole group (SIGTERM, then SIGKILL).
class LineProcess : public QObject
{
    Q_OBJECT
public:
    // The exit status reported when the child could not be started after run() returned.
    static constexpr int StartFailedStatus = 127;
    // Characters (as the user sees them) of standard error handed to onExit.
    static constexpr int TailCharacters = 600;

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
    // SIGINT to the group; SIGTERM 1.5 s later and SIGKILL after a further grace, each only while
    // a process of the group is left.
    void terminate();
    bool isRunning() const;
    qint64 processId() const;

    // The last TailCharacters user-perceived characters of collected stderr bytes. A multi-byte
    // sequence cut at either end is left out rather than spoiling the rest.
    static QString stderrTail(const QByteArray &bytes);

private:
    enum class Stage { Prepared, Running, Ended };

    void readOutput();
    void readErrors();
    void deliver();
    void childEnded(int status);
    void finish();
    void escalate();
    void signalGroup(int signal);
    bool groupAlive() const;

    QProcess *m_process; // ours; handed to a reaper when we go before the group does
    Stage m_stage = Stage::Prepared;
    qint64 m_group = 0;
    QList<QByteArray> m_chunks;  // stdout as read, not yet cut into lines
    qsizetype m_chunkOffset = 0; // where the first chunk's undelivered bytes start
    QByteArray m_partial;        // the start of a line that has no LF yet
    QByteArray m_errors;         // the newest stderr bytes
    std::optional<int> m_exit;   // set when the child was reaped; reported once lines are out
    bool m_delivering = false;
    bool m_continuationQueued = false;
    int m_stopStep = 0; // 0 not stopping, 1 SIGINT sent, 2 SIGTERM sent, 3 SIGKILL sent
    QTimer m_stopTimer;
};
