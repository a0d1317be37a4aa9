/*
 * Runs the application's approval socket in the private runtime folder, accepting peers of the
 * same user only and reading one request line from each without blocking. Each accepted descriptor
 * becomes an ApprovalConnection owned by the server. The connection reads the line, hands it to
 * dispatch, and then writes exactly one answer line or closes. dispatch routes by the request's
 * "session" chat identifier: to the terminal bridge when the request names an "op", otherwise to
 * that chat's registered approval handler. Answers may come later and from any thread through
 * AnswerSlot, which moves them to the server's thread and lets only the first one through. The
 * static address, readLine and writeLine helpers are blocking counterparts for the helper mode.
 */
#include "agents/approval/ApprovalServer.h"

#include "platform/Json.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static, so the table is built on first use; a second setHandler for the same
// chat replaces the first.
QHash<QUuid, ApprovalHandler> &handlers()
{
    static QHash<QUuid, ApprovalHandler> table;
    return table;
}

// Asks the kernel (SO_PEERCRED) for the user running the process at the other end. A failed call
// or a reply of unexpected size gives nothing, which acceptPending treats as a refusal.
std::optional<uid_t> peerCredentialUid(int fd)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless, so each call judges these bytes alone; an invalid or truncated sequence sets the
    // error flag.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// Only a folder of our own that nobody else can enter may hold the socket.
bool isPrivateFolder(const QString &path)
{
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link at the path is not a directory here and
    // fails. (mode & 077) == 0 means no group or other bits at all: 0700 passes, 0750 fails.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

// One accepted connection: reads its request line without blocking, then waits for the one
// answer. It owns its descriptor until the answer is written, so a late answer for a peer that
// has gone meanwhile fails on this descriptor and never reaches a reused one.
class ApprovalConnection : public QObject
{
public:
    // A child of the server, so it is destroyed with it. The read deadline starts at construction:
    // a peer that connects and sends nothing gets the unreadable answer after m_readDeadlineMs,
    // 10000 by default.
    ApprovalConnection(int fd, ApprovalServer *server)
        : QObject(server)
        , m_fd(fd)
        , m_server(server)
        , m_reader(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        m_deadline.setSingleShot(true);
        // One timer serves two phases. Before an answer it bounds reading and answers unreadable.
        // After answer() restarts it, it bounds writing and just drops the peer.
        QObject::connect(&m_deadline, &QTimer::timeout, this, [this] {
            if (m_answered)
                finish();
            else
                answer(ApprovalServer::unreadableAnswer());
        });
        QObject::connect(m_reader, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        m_deadline.start(m_server->m_readDeadlineMs);
    }

    ~ApprovalConnection() override
    {
        // Leaving the server's set keeps stop() from reaching a destroyed connection.
        m_server->m_connections.remove(this);
        closeDescriptor();
    }

    // Writes the answer line, or only closes when there is none. Later calls do nothing.
    void answer(const std::optional<QByteArray> &line)
    {
        if (m_answered)
            return;
        m_answered = true;
        // From here on no further request bytes are looked at.
        m_reader->setEnabled(false);
        m_deadline.stop();
        if (!line) {
            finish();
            return;
        }
        // m_out holds the whole line and its line feed; flush keeps progress in m_written, so a
        // partial send resumes where it stopped.
        m_out = *line + '\n';
        // A peer that does not take its answer is dropped after the same grace as for reading.
        m_deadline.start(m_server->m_readDeadlineMs);
        flush();
    }

private:
    // Drains the non-blocking descriptor until it would block. Only the first line counts, and
    // bytes after its line feed are ignored. The cap applies to the line length: with MaxLineBytes
    // 1048576, a line feed at offset 1048576 is accepted and one at 1048577 is refused.
    void readAvailable()
    {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                const qsizetype before = m_buffer.size();
                m_buffer.append(chunk, n);
                // Searching only from the old end scans each chunk once, not the whole buffer
                // again.
                const qsizetype newline = m_buffer.indexOf('\n', before);
                if (newline >= 0) {
                    if (newline > ApprovalServer::MaxLineBytes)
                        answer(ApprovalServer::unreadableAnswer());
                    else
                        received(m_buffer.left(newline));
                    return;
                }
                // A buffer past the cap with no line feed can never become a valid line, so it is
                // refused now instead of at the deadline.
                if (m_buffer.size() > ApprovalServer::MaxLineBytes) {
                    answer(ApprovalServer::unreadableAnswer());
                    return;
                }
                continue;
            }
            if (n == 0) {
                // A peer that closed its writing side after a line without a line feed.
                if (m_buffer.isEmpty())
                    answer(ApprovalServer::unreadableAnswer());
                else
                    received(m_buffer);
                return;
            }
            if (errno == EINTR)
                continue;
            // Any other read error closes without an answer. EAGAIN only means nothing more for
            // now, and the notifier calls again.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                answer(std::nullopt);
            return;
        }
    }

    void received(QByteArray line)
    {
        // Notifier and timer go off before dispatch, so neither fires while the answer is pending,
        // possibly for minutes; the buffer is no longer needed.
        m_reader->setEnabled(false);
        m_deadline.stop();
        m_buffer = QByteArray();
        m_server->dispatch(this, line);
    }

    // Non-blocking send. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. When
    // the socket buffer is full, a write notifier, created once, resumes flush when space appears.
    // Every other outcome, success or failure, ends in finish().
    void flush()
    {
        while (m_written < m_out.size()) {
            const ssize_t n = ::send(m_fd,
                m_out.constData() + m_written,
                size_t(m_out.size() - m_written),
                MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writer) {
                    m_writer = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                    QObject::connect(
                        m_writer, &QSocketNotifier::activated, this, [this] { flush(); });
                }
                m_writer->setEnabled(true);
                return;
            }
            break; // the peer has gone; nothing more to do
        }
        finish();
    }

    void finish()
    {
        m_deadline.stop();
        closeDescriptor();
        // deleteLater, since finish runs from inside this object's own timer or notifier signal.
        deleteLater();
    }

    void closeDescriptor()
    {
        // m_fd is -1 after the first close, so the destructor's call after finish does nothing.
        if (m_fd < 0)
            return;
        // Notifiers must let go of the descriptor before it is closed and its number reused.
        // They are only switched off: this may run inside their own signal.
        m_reader->setEnabled(false);
        if (m_writer)
            m_writer->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    ApprovalServer *m_server;
    QSocketNotifier *m_reader; // owned as a child
    // Created only when a send would block.
    QSocketNotifier *m_writer = nullptr;
    QTimer m_deadline;
    QByteArray m_buffer;
    QByteArray m_out;
    qsizetype m_written = 0;
    // Set by the first answer(); it gates later answers and decides what the deadline does.
    bool m_answered = false;
};

namespace {

// The answer of one request, shared by every copy of the answer function: the first call
// wins. When the last copy goes without a call the connection is closed unanswered, so the
// helper reports the failure instead of waiting forever.
class AnswerSlot
{
public:
    // Held as a QPointer, so a connection destroyed before the answer arrives reads as null and
    // the answer is dropped.
    explicit AnswerSlot(ApprovalConnection *connection)
        : m_connection(connection)
    {
    }
    ~AnswerSlot()
    {
        // exchange sets the flag and returns its old value, so exactly one of answer() and the
        // destructor delivers, even across threads.
        if (!m_done.exchange(true))
            deliver(m_connection, std::nullopt);
    }
    void answer(const QByteArray &line)
    {
        if (!m_done.exchange(true))
            deliver(m_connection, line);
    }

private:
    // On the server's thread the answer is applied at once. From any other thread it is queued
    // there, and the QPointer is checked on that thread, where the connection is deleted.
    static void deliver(
        const QPointer<ApprovalConnection> &connection, const std::optional<QByteArray> &line)
    {
        ApprovalServer *server = ApprovalServer::shared();
        if (QThread::currentThread() == server->thread()) {
            if (connection)
                connection->answer(line);
            return;
        }
        QMetaObject::invokeMethod(
            server,
            [connection, line] {
                if (connection)
                    connection->answer(line);
            },
            Qt::QueuedConnection);
    }

    QPointer<ApprovalConnection> m_connection;
    // Atomic because copies of the answer function may run on other threads.
    std::atomic_bool m_done{false};
};

} // namespace

ApprovalServer::ApprovalServer() = default;

ApprovalServer *ApprovalServer::shared()
{
    // Never released: answers may still arrive while the process ends.
    static ApprovalServer *const server = [] {
        auto *s = new ApprovalServer;
        // Moved to the application's thread, so its notifiers and timers fire there even when
        // shared() is first called from a worker.
        if (QCoreApplication::instance())
            s->moveToThread(QCoreApplication::instance()->thread());
        return s;
    }();
    return server;
}

QString ApprovalServer::socketPathNow() const
{
    // The process id keeps two running instances apart: pid 4242 gives a name ending in
    // -4242.sock.
    return Paths::runtime() + QStringLiteral("/vorezara-") + QString::number(::getpid())
        + QStringLiteral(".sock");
}

QString ApprovalServer::path() const
{
    return m_listener >= 0 ? m_boundPath : socketPathNow();
}

void ApprovalServer::start()
{
    // Re-posted to the server's thread so the notifier is created where it will fire.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { start(); }, Qt::QueuedConnection);
        return;
    }
    if (m_listener >= 0)
        return;
    const QString folder = Paths::runtime();
    // A silent return leaves m_listener at -1, so a later start() tries again.
    if (!isPrivateFolder(folder))
        return;
    const QString socketPath = socketPathNow();
    const std::optional<sockaddr_un> addr = address(socketPath);
    if (!addr)
        return;
    // bind fails on an existing file, so a stale one must go first.
    const QByteArray native = QFile::encodeName(socketPath);
    ::unlink(native.constData()); // left by an earlier process with the same identifier

    // Non-blocking so acceptPending can loop until EAGAIN; close-on-exec keeps child processes
    // from inheriting the listener.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // Linux creates the socket file with the mode of the socket itself (less the umask), so
    // the file is owner-only from the moment bind makes it; the folder is private as well.
    if (::fchmod(fd, 0600) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr) != 0
        || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }

    m_listener = fd;
    m_boundPath = socketPath;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    // Hooked once, so repeated start and stop cycles never connect stop() twice.
    if (!m_quitHooked && QCoreApplication::instance()) {
        m_quitHooked = true;
        connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { stop(); });
    }
}

void ApprovalServer::stop()
{
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    // Also works when not listening: it falls back to the path the next start would use.
    const QString socketPath = m_listener >= 0 ? m_boundPath : socketPathNow();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    ::unlink(QFile::encodeName(socketPath).constData());
    // Waiting connections close unanswered (their helpers report that) and later answers
    // become no-ops.
    const QSet<ApprovalConnection *> open = m_connections;
    // A connection already answered ignores this and finishes its own write.
    for (ApprovalConnection *connection : open)
        connection->answer(std::nullopt);
}

void ApprovalServer::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means that peer left before accept; the loop moves on to the next one.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The pending peer keeps the listener readable; pause rather than spin.
                m_acceptNotifier->setEnabled(false);
                // The timer is parented to the notifier, so if stop() deletes the notifier, the
                // pending re-enable goes with it.
                QTimer::singleShot(
                    100, m_acceptNotifier, [n = m_acceptNotifier] { n->setEnabled(true); });
            }
            return;
        }
        // The test hook replaces the credential lookup when set. Refused peers are closed with no
        // answer, and the loop takes the next pending one.
        const std::optional<uid_t> uid = m_peerUid ? m_peerUid(fd) : peerCredentialUid(fd);
        if (!uid || *uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        // The server is the parent; the set lets stop() reach every open connection.
        m_connections.insert(new ApprovalConnection(fd, this));
    }
}

// Invalid UTF-8, no object from Json::parseObject, or a "session" that is not a string parsing as
// a UUID each get the unreadable answer. A string "op" makes a terminal request. Otherwise it is
// an approval with "tool_name" (a fixed placeholder when absent) and "input" (an empty object when
// absent or not an object).
void ApprovalServer::dispatch(ApprovalConnection *connection, const QByteArray &line)
{
    const std::optional<QJsonObject> request =
        isValidUtf8(line) ? Json::parseObject(line) : std::nullopt;
    const QJsonValue session = request ? request->value(QStringLiteral("session")) : QJsonValue();
    const std::optional<QUuid> chat =
        session.isString() ? Json::parseUuid(session.toString()) : std::nullopt;
    if (!chat) {
        connection->answer(unreadableAnswer());
        return;
    }
    const QJsonValue op = request->value(QStringLiteral("op"));
    if (op.isString()) {
        dispatchTerminal(connection,
            *chat,
            op.toString(),
            request->value(QStringLiteral("arguments")).toObject());
        return;
    }
    const QJsonValue tool = request->value(QStringLiteral("tool_name"));
    dispatchApproval(connection,
        *chat,
        tool.isString() ? tool.toString() : QStringLiteral("ツール"),
        request->value(QStringLiteral("input")).toObject());
}

void ApprovalServer::dispatchTerminal(ApprovalConnection *connection,
    const QUuid &chat,
    const QString &op,
    const QJsonObject &arguments)
{
    // An unlocated chat is answered with the not-found error without reaching any bridge.
    const std::optional<ChatLocation> where = m_locator ? m_locator(chat) : std::nullopt;
    if (!where) {
        connection->answer(terminalAnswer(TerminalBridge::chatNotFoundText(), true));
        return;
    }
    static const auto fallback = std::make_shared<UnavailableTerminalBridge>();
    // Without a set bridge, one shared UnavailableTerminalBridge answers.
    const std::shared_ptr<TerminalBridge> bridge = m_bridge ? m_bridge : fallback;
    // Through the slot, a bridge that never replies still closes the connection once its last copy
    // of reply is gone, and a second reply does nothing.
    const auto slot = std::make_shared<AnswerSlot>(connection);
    const TerminalAnswer reply = [slot](const QString &text, bool isError) {
        slot->answer(terminalAnswer(text, isError));
    };
    if (op == QLatin1String("terminal_open"))
        bridge->open(*where, chat, arguments, reply);
    else if (op == QLatin1String("terminal_send"))
        bridge->send(*where, chat, arguments, reply);
    else if (op == QLatin1String("terminal_read"))
        bridge->read(*where, chat, arguments, reply);
    else
        reply(QStringLiteral("知らないツールです：") + op, true);
}

void ApprovalServer::dispatchApproval(ApprovalConnection *connection,
    const QUuid &chat,
    const QString &tool,
    const QJsonObject &input)
{
    // A copy, so that a handler may remove itself while it runs.
    const ApprovalHandler handler = handlers().value(chat);
    if (!handler) {
        connection->answer(
            approvalAnswer(false, {}, QStringLiteral("VO REZARA のチャットが見つかりません")));
        return;
    }
    const auto slot = std::make_shared<AnswerSlot>(connection);
    // The completion keeps the original input, so an allow echoes it back as updatedInput.
    handler(tool, input, [slot, input](bool allow, const std::optional<QString> &message) {
        slot->answer(approvalAnswer(allow, input, message));
    });
}

void ApprovalServer::setHandler(const QUuid &chat, ApprovalHandler handler)
{
    handlers().insert(chat, std::move(handler));
}

void ApprovalServer::removeHandler(const QUuid &chat)
{
    handlers().remove(chat);
}

bool ApprovalServer::hasHandler(const QUuid &chat)
{
    return handlers().contains(chat);
}

void ApprovalServer::setChatLocator(ChatLocator locator)
{
    m_locator = std::move(locator);
}

void ApprovalServer::setTerminalBridge(std::shared_ptr<TerminalBridge> bridge)
{
    m_bridge = std::move(bridge);
}

void ApprovalServer::setPeerUid(PeerUid peerUid)
{
    m_peerUid = std::move(peerUid);
}

std::optional<sockaddr_un> ApprovalServer::address(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Empty paths are refused as well. With a cap of 103, a 103-byte path is copied and a 104-byte
    // one gets nothing; addr is zero-filled, so the bytes after it stay zero.
    if (native.isEmpty() || native.size() > MaxPathBytes)
        return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    return addr;
}

// Blocking. It reads until a line feed, end of input, an error, or more than cap bytes; bytes
// after the first line feed are dropped. An error after some bytes still returns those bytes. The
// cap is checked on the line without its line feed: with cap 10, a 10-byte line passes, and 11
// bytes with no line feed fail.
std::optional<QByteArray> ApprovalServer::readLine(int fd, qsizetype cap)
{
    QByteArray collected;
    char chunk[64 * 1024];
    qsizetype newline = -1;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const qsizetype before = collected.size();
        collected.append(chunk, n);
        newline = collected.indexOf('\n', before);
        if (newline >= 0 || collected.size() > cap)
            break;
    }
    if (newline >= 0)
        collected.truncate(newline);
    if (collected.isEmpty() || collected.size() > cap || !isValidUtf8(collected))
        return std::nullopt;
    return collected;
}

// Loops over partial sends; a zero or an error other than EINTR gives false. MSG_NOSIGNAL avoids
// SIGPIPE from a departed peer.
bool ApprovalServer::writeLine(int fd, const QByteArray &data)
{
    const QByteArray bytes = data + '\n';
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

QByteArray ApprovalServer::approvalAnswer(
    bool allow, const QJsonObject &input, const std::optional<QString> &message)
{
    // An allow answer carries "updatedInput" and ignores message; a deny carries "message", with a
    // default text when none is given, and ignores input.
    QJsonObject answer{
        {QStringLiteral("behavior"), allow ? QStringLiteral("allow") : QStringLiteral("deny")}};
    if (allow)
        answer.insert(QStringLiteral("updatedInput"), input);
    else
        answer.insert(
            QStringLiteral("message"), message.value_or(QStringLiteral("使う人が拒否しました")));
    return Json::compact(answer);
}

QByteArray ApprovalServer::terminalAnswer(const QString &text, bool isError)
{
    return Json::compact(
        QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("isError"), isError}});
}

QByteArray ApprovalServer::unreadableAnswer()
{
    // A deny, so the helper sees a malformed request as a refusal.
    return approvalAnswer(false, {}, QStringLiteral("確認の内容を読めませんでした"));
}
