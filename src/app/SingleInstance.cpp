/*
 * Decides which process serves the user. acquire takes the lock file without waiting, clears any
 * old socket and starts a user-only local server. accept checks each caller's user, gives it a
 * read deadline and passes its data to readRequest, which decodes one JSON line, answers "ok" or
 * "bad", and emits requested for a good one. handOver is the other end: it encodes the arguments
 * the same way and retries the connection until its deadline.
 */
#include "app/SingleInstance.h"

#include "platform/Paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sameUser(const QLocalSocket *socket)
{
    // SO_PEERCRED reports the user of the connected process; failing to read it counts as a
    // different user.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// The request is one line of strict JSON: {"arguments": [strings]}.
std::optional<QStringList> decodeRequest(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Anything but an object fails, as does a missing or non-array "arguments" or any non-string
    // element; an empty array gives an empty list.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue arguments = doc.object().value(QLatin1String("arguments"));
    if (!arguments.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue &value : arguments.toArray()) {
        if (!value.isString())
            return std::nullopt;
        result.append(value.toString());
    }
    return result;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
    , m_lock(lockPath())
{
    // A lock whose owner is gone is stale at once; a live owner's lock never is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    // Only the primary has a server, so only it removes the socket file.
    if (m_server) {
        m_server->close();
        QFile::remove(socketPath());
    }
}

QString SingleInstance::socketPath()
{
    return Paths::runtime() + QStringLiteral("/vorezara.instance");
}

QString SingleInstance::lockPath()
{
    return Paths::runtime() + QStringLiteral("/vorezara.instance.lock");
}

bool SingleInstance::acquire()
{
    if (m_primary)
        return true;
    Paths::makePrivateDir(Paths::runtime());
    // A timeout of 0 means one attempt with no waiting.
    if (!m_lock.tryLock(0))
        return false;
    // Holding the lock, whatever socket file is there was left by a process that died.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption limits the socket file to the owning user, on top of the credential check
    // in accept.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!m_server->listen(socketPath()))
        qWarning(
            "VO REZARA: cannot listen for later launches: %s", qPrintable(m_server->errorString()));
    // The process stays primary even when listen failed. It still holds the lock, so later
    // launches cannot acquire and their handOver times out.
    m_primary = true;
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Parented to this, so the socket lives no longer than the instance even if it is never
        // closed.
        socket->setParent(this);
        if (!sameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The timer is a child of the socket and dies with it. If no full line arrives within
        // ReadDeadlineMs, the socket is dropped.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(ReadDeadlineMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Called once directly, since data may already be buffered before readyRead was connected.
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        // A partial line already longer than the limit could never be accepted, so the socket is
        // dropped instead of buffering more.
        if (socket->bytesAvailable() > MaxRequestBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(MaxRequestBytes + 1);
    const std::optional<QStringList> arguments = decodeRequest(line.trimmed());
    // The answer is written before requested is emitted.
    socket->write(arguments ? "ok\n" : "bad\n");
    socket->disconnectFromServer();
    if (arguments)
        emit requested(*arguments);
}

bool SingleInstance::handOver(const QStringList &arguments, int timeoutMs)
{
    QJsonObject request{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // Same limit as the reader's, so a request it would reject is never sent. For example,
    // ["--chat", "hi"] encodes as {"arguments":["--chat","hi"]} plus a newline, 30 bytes.
    if (line.size() > MaxRequestBytes)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance may hold the lock but not listen yet (it is just starting).
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // Waits are clamped to at least 1 ms, so a wait is never given 0 or a negative time.
        if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            ::usleep(50 * 1000);
            continue;
        }
        socket.write(line);
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
        }
        // Only the answer "ok" counts as handed over; "bad" or anything else returns false.
        return socket.readLine(16).trimmed() == "ok";
    }
    return false;
}
