/*
 * Gives the approval tests a started server for each test and a blocking socket client that runs
 * off the test thread. SetUp starts the shared server; TearDown removes every handler the test
 * registered and puts each hook back to its default, so no state leaks into the next test.
 * rawRequest and result work as a pair: one sends bytes on a worker thread, the other runs the
 * event loop until that thread has the reply.
 */
#include "ApprovalTestKit.h"

#include <QJsonDocument>
#include <QTest>
#include <QtConcurrent>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

void ApprovalFixture::SetUp()
{
    TempHome::SetUp();
    server()->start();
    ASSERT_TRUE(server()->isListening());
}

void ApprovalFixture::TearDown()
{
    for (const QUuid &chat : std::as_const(m_chats))
        ApprovalServer::removeHandler(chat);
    m_calls.clear();
    server()->stop();
    server()->setChatLocator({});
    server()->setTerminalBridge({});
    server()->setPeerUid({});
    server()->setReadDeadline(ApprovalServer::ReadDeadlineMs);
    TempHome::TearDown();
}

void ApprovalFixture::recordHandler(const QUuid &chat)
{
    m_chats.append(chat);
    ApprovalServer::setHandler(
        chat, [this](const QString &tool, const QJsonObject &input, ApprovalAnswer answer) {
            // The answer function is stored, not called, so the test chooses when to reply.
            m_calls.append({tool, input, std::move(answer)});
        });
}

QFuture<std::optional<QByteArray>> rawRequest(
    const QString &socketPath, const QByteArray &bytes, bool closeWriting)
{
    return QtConcurrent::run([socketPath, bytes, closeWriting]() -> std::optional<QByteArray> {
        const auto addr = ApprovalServer::address(socketPath);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A bound on the wait, so a broken server fails the test instead of hanging it.
        const timeval limit{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // If the address cannot be built or connect fails, the socket is closed and nothing is
        // returned.
        if (!addr || ::connect(fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(
                fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
            // A failed or zero-length send stops the writing, but the reply is still read.
            if (n <= 0)
                break;
            written += n;
        }
        if (closeWriting)
            ::shutdown(fd, SHUT_WR);
        // The read cap is 16 times the request limit, so large echoed answers fit.
        auto answer = ApprovalServer::readLine(fd, 16 * ApprovalServer::MaxLineBytes);
        ::close(fd);
        return answer;
    });
}

std::optional<QByteArray> result(QFuture<std::optional<QByteArray>> request)
{
    if (!QTest::qWaitFor([&] { return request.isFinished(); }, 30000))
        return QByteArray("test: no end of the request");
    return request.result();
}

QByteArray requestLine(const QJsonObject &object)
{
    return Json::compact(object) + '\n';
}

QJsonObject parsed(const std::optional<QByteArray> &line)
{
    // No line, text that is not JSON, and JSON that is not an object all read as an empty object.
    return line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
}
