#pragma once

#include "agents/approval/ApprovalHandler.h"
#include "agents/approval/TerminalBridge.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <sys/un.h>

class ApprovalConnection;
class QSocketNotifier;

// The application's end of the approval channel: a Unix socket on which MCP helper processes
// send one JSON request line per connection and wait for one answer line, possibly minutes
// later, after the user has decided. Lives on the main thread; requests are read without ever
// blocking it, and handlers and terminal operations are called on it.
class ApprovalServer : public QObject
{
public:
    // The largest request line accepted, and how long a peer may take to send it.
    static constexpr qsizetype MaxLineBytes = 1024 * 1024;
    static constexpr int ReadDeadlineMs = 10'000;
    // Socket paths longer than this get no address, so the stored path always ends in a zero.
    static constexpr int MaxPathBytes = 103;

    static ApprovalServer *shared();

    // Listens unless it already does; a failure is silent and the next call tries again.
    void start();
    // Stops listening, removes the socket file and drops every connection still waiting.
    void stop();
    bool isListening() const { return m_listener >= 0; }
    // The socket path: the bound one while listening, else where the next start() binds.
    QString path() const;

    // The approval handlers of the chats on this machine, by chat identifier. Main thread.
    static void setHandler(const QUuid &chat, ApprovalHandler handler);
    static void removeHandler(const QUuid &chat);
    static bool hasHandler(const QUuid &chat);

    // Where terminal requests go. Empty values restore the defaults: no chat is found in any
    // window, and the bridge answers that the chat's project is unknown.
    void setChatLocator(ChatLocator locator);
    void setTerminalBridge(std::shared_ptr<TerminalBridge> bridge);

    // The user identifier of a connected peer; nothing when it cannot be had. Peers of another
    // user are refused. Replaceable so that tests can play another user.
    using PeerUid = std::function<std::optional<uid_t>(int fd)>;
    void setPeerUid(PeerUid peerUid);
    // How long a peer may take to send its line (and to take its answer); tests shorten it.
    void setReadDeadline(int ms) { m_readDeadlineMs = ms; }

    // Blocking socket-line helpers, shared with the helper mode.
    static std::optional<sockaddr_un> address(const QString &path);
    // One line (without its line feed) of at most `cap` bytes of valid UTF-8; a peer that
    // closes after bytes without a line feed gives those bytes. Nothing on error, at end of
    // input before any byte, or past the cap.
    static std::optional<QByteArray> readLine(int fd, qsizetype cap);
    // Writes the bytes and a line feed; false when the peer did not take them all.
    static bool writeLine(int fd, const QByteArray &data);

    // Answer lines, exactly as written to the socket.
    static QByteArray approvalAnswer(
        bool allow, const QJsonObject &input, const std::optional<QString> &message);
    static QByteArray terminalAnswer(const QString &text, bool isError);
    static QByteArray unreadableAnswer();

private:
    friend class ApprovalConnection;

    ApprovalServer();
    QString socketPathNow() const;
    void acceptPending();
    void dispatch(ApprovalConnection *connection, const QByteArray &line);
    void dispatchTerminal(ApprovalConnection *connection,
        const QUuid &chat,
        const QString &op,
        const QJsonObject &arguments);
    void dispatchApproval(ApprovalConnection *connection,
        const QUuid &chat,
        const QString &tool,
        const QJsonObject &input);

    int m_listener = -1;
    QString m_boundPath;
    QSocketNotifier *m_acceptNotifier = nullptr;
    ChatLocator m_locator;
    std::shared_ptr<TerminalBridge> m_bridge;
    PeerUid m_peerUid;
    QSet<ApprovalConnection *> m_connections;
    bool m_quitHooked = false;
    int m_readDeadlineMs = ReadDeadlineMs;
};
