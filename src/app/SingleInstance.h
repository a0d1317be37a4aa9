#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running application per user. The first process takes a lock in the runtime folder and
// listens on a socket beside it; a later one finds the lock taken, hands its arguments over
// the socket and exits, so it never becomes a second writer of the project list or the chats.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString socketPath();
    static QString lockPath();

    static constexpr qsizetype MaxRequestBytes = 64 * 1024;
    static constexpr int ReadDeadlineMs = 5000;

    // Takes the lock and listens; false when another live process holds the lock. A lock or
    // socket left by a process that died is taken over.
    bool acquire();
    bool isPrimary() const { return m_primary; }

    // The secondary's side: gives the arguments to the running instance and waits for its
    // answer. Called before any window exists, in a process that exits right after, so the
    // blocking waits stop nothing else. False when no instance answered within the time.
    static bool handOver(const QStringList &arguments, int timeoutMs = 5000);

signals:
    // A later launch asked for something: its arguments (without the program path).
    void requested(const QStringList &arguments);

private:
    void accept();
    void readRequest(QLocalSocket *socket);

    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_primary = false;
};
