/*
 * Drives the shared approval server through real Unix-socket connections opened on worker threads
 * by rawRequest, while the test thread runs the event loop so the server can read and answer. Each
 * test starts from the fixture's listening server, registers per-chat handlers with setHandler or
 * recordHandler, sends raw bytes, and compares the parsed reply line. Calls recorded in m_calls
 * keep their answer functions, so a test decides when, how and how often each pending connection
 * is answered. Hooks such as setPeerUid, setChatLocator, setTerminalBridge and setReadDeadline
 * replace one part of the server for a single test and are put back in TearDown.
 */
#include "ApprovalTestKit.h"

#include "agents/approval/ApprovalServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

#include <sys/socket.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reply expected for any request the server cannot read: a deny with a fixed message. Replies
// are compared after parsing, so key order and spacing do not matter.
const QByteArray kUnreadable = R"({"behavior":"deny","message":"確認の内容を読めませんでした"})";

// The reply expected for an approval: the server hands the request's input back unchanged as
// updatedInput.
QJsonObject allow(const QJsonObject &input)
{
    return {{"behavior", "allow"}, {"updatedInput", input}};
}

QJsonObject deny(const QString &message)
{
    return {{"behavior", "deny"}, {"message", message}};
}

// Stands in for the terminal side. Each operation records the chat it was routed for and replies
// with its own name plus the compact arguments, so a test can tell from the reply text which
// operation ran and with what arguments. Only read reports its reply as an error.
class RecordingBridge : public TerminalBridge
{
public:
    void open(
        const ChatLocation &, const QUuid &chat, const QJsonObject &a, TerminalAnswer r) override
    {
        record(QStringLiteral("open"), chat, a, std::move(r));
    }
    void send(
        const ChatLocation &, const QUuid &chat, const QJsonObject &a, TerminalAnswer r) override
    {
        record(QStringLiteral("send"), chat, a, std::move(r));
    }
    void read(
        const ChatLocation &, const QUuid &chat, const QJsonObject &a, TerminalAnswer r) override
    {
        record(QStringLiteral("read"), chat, a, std::move(r));
    }
    void record(
        const QString &op, const QUuid &chat, const QJsonObject &arguments, TerminalAnswer reply)
    {
        // Answers after a turn of the event loop, as a real terminal operation may.
        QTimer::singleShot(
            0, [=] { reply(op + QLatin1Char(' ') + Json::compact(arguments), op == u"read"); });
        // The chat is appended at once, before the deferred reply fires, so by the time the client
        // holds its answer the chat is already listed.
        chats.append(chat);
    }
    QList<QUuid> chats;
};

} // namespace

class ApprovalServerTest : public ApprovalFixture
{
};

TEST_F(ApprovalServerTest, SocketIsOwnerOnlyInsidePrivateFolderAndGoesAwayOnStop)
{
    const QString path = server()->path();
    // The socket name is built from the run folder of the temporary home and this process's id.
    EXPECT_EQ(path, home() + "/run/vorezara-" + QString::number(::getpid()) + ".sock");
    EXPECT_EQ(TestUtil::mode(path), 0600);
    EXPECT_EQ(TestUtil::mode(home() + "/run"), 0700);

    server()->start(); // a second start keeps the one listener
    EXPECT_EQ(server()->path(), path);
    // The listener still answers after the repeated start: a line that is not JSON gets the
    // unreadable reply.
    EXPECT_EQ(parsed(result(rawRequest(path, "x\n"))), parsed(kUnreadable));

    server()->stop();
    EXPECT_FALSE(QFileInfo::exists(path));
    // With the socket file gone, connect fails and rawRequest yields nothing.
    EXPECT_FALSE(result(rawRequest(path, "x\n")));
    // Stopping a server that does not listen still clears a stale file at its path.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    server()->stop();
    EXPECT_FALSE(QFileInfo::exists(path));

    // Owner-only from the bind on, whatever the umask.
    const mode_t saved = ::umask(0);
    // With umask 0, bind alone would leave looser bits, so the 0600 expected below shows that the
    // server sets the mode itself.
    server()->start();
    ::umask(saved);
    EXPECT_EQ(TestUtil::mode(path), 0600);
}

TEST_F(ApprovalServerTest, SharedRuntimeFolderIsNotUsed)
{
    // Stopped first, so that the next start picks its folder afresh.
    server()->stop();
    // A runtime folder that others may enter is passed over for a private one of our own.
    QFile::setPermissions(home() + "/run",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    server()->start();
    ASSERT_TRUE(server()->isListening());
    const QString folder = QFileInfo(server()->path()).absolutePath();
    // The fallback is a per-user folder under the home's tmp, named with our uid.
    EXPECT_EQ(folder, home() + "/tmp/vorezara-" + QString::number(::getuid()));
    EXPECT_EQ(TestUtil::mode(folder), 0700);
    EXPECT_EQ(TestUtil::mode(server()->path()), 0600);

    // Our own fallback folder, taken over by another user beforehand, is no place for it.
    if (::getuid() == 0) {
        server()->stop();
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        server()->start();
        // The server will not use a fallback folder it does not own, and stays without a listener.
        EXPECT_FALSE(server()->isListening());
    }
}

TEST_F(ApprovalServerTest, TooLongPathNeverListens)
{
    server()->stop();
    // A 110-character folder name pushes the socket path past what the sun_path field of a Unix
    // socket address can hold.
    const QString deep = makeDir(QString(110, u'r'));
    // Owner-only, so the folder is not passed over as shared and path length is the one reason
    // left to fail.
    QFile::setPermissions(
        deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", deep.toUtf8());
    server()->start();
    EXPECT_FALSE(server()->isListening());
}

TEST_F(ApprovalServerTest, ApprovalRequestsReachTheChatsHandler)
{
    const QUuid chat = QUuid::createUuid();
    recordHandler(chat);
    const QString id = Json::uuidString(chat);
    // Non-ASCII text and a mixed-type array, to see the input reach the handler and come back
    // unchanged.
    const QJsonObject input{
        {"file_path", "/p/a.txt"}, {"content", "héllo\n"}, {"n", QJsonArray{1, 2.5, true}}};

    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool closeWriting;
        QString tool;
        QJsonObject input;
    };
    // Bytes after the first line feed are ignored; a 900 000-character input is accepted and its
    // echoed answer is larger than a socket buffer, so it has to be written in parts; a non-text
    // tool_name and non-object input fall back to the default tool name and an empty object, and a
    // lower-case id still matches; a non-text op counts as an approval; with no line feed, closing
    // the writing side ends the line.
    const QList<Case> cases{
        {"full request, extra bytes after the line",
            requestLine(
                {{"session", id}, {"tool_name", "Write"}, {"input", input}, {"tool_use_id", "t1"}})
                + "more",
            false,
            "Write",
            input},
        {"input near the size limit, answer larger than the socket buffer",
            requestLine({{"session", id},
                {"tool_name", "Write"},
                {"input", QJsonObject{{"content", QString(900'000, u'x')}}}}),
            false,
            "Write",
            {{"content", QString(900'000, u'x')}}},
        {"defaults, lower-case id",
            requestLine({{"session", id.toLower()}, {"tool_name", 3}, {"input", "x"}}),
            false,
            "ツール",
            {}},
        {"op that is not text is an approval",
            requestLine({{"session", id}, {"op", 5}, {"tool_name", "Bash"}}),
            false,
            "Bash",
            {}},
        {"no line feed, writing side closed",
            Json::compact(QJsonObject{{"session", id}, {"tool_name", "Edit"}}),
            true,
            "Edit",
            {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so index 0 is this case's call.
        m_calls.clear();
        auto request = rawRequest(server()->path(), c.bytes, c.closeWriting);
        // Runs the event loop until the server has parsed the request and called the handler.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_calls.isEmpty(); }, 10000));
        EXPECT_EQ(m_calls[0].tool, c.tool);
        EXPECT_EQ(m_calls[0].input, c.input);
        EXPECT_FALSE(request.isFinished()); // the connection waits for the decision
        // Approving with no message releases the waiting connection.
        m_calls[0].answer(true, std::nullopt);
        EXPECT_EQ(parsed(result(request)), allow(c.input));
    }
}

TEST_F(ApprovalServerTest, DenialsAndUnreadableRequests)
{
    const QUuid chat = QUuid::createUuid();
    const QString id = Json::uuidString(chat);
    // Denies every request; only the tool Named gets its own message, and every other tool gets
    // the server's default denial text.
    ApprovalServer::setHandler(
        chat, [](const QString &tool, const QJsonObject &, ApprovalAnswer answer) {
            answer(false, tool == u"Named" ? std::optional<QString>("今はだめ") : std::nullopt);
        });
    m_chats.append(chat);

    // A known chat gets the handler's message or the default; a well-formed but unknown id gets a
    // chat-not-found denial; empty input, non-JSON, a JSON array, ids that are not a bare UUID
    // (one in braces included), a non-text session even with a terminal op, and a tool_name with
    // invalid UTF-8 all get the unreadable reply.
    const QList<std::pair<QByteArray, QJsonObject>> cases{
        {requestLine({{"session", id}, {"tool_name", "Named"}}), deny("今はだめ")},
        {requestLine({{"session", id}}), deny("使う人が拒否しました")},
        {requestLine({{"session", Json::uuidString(QUuid::createUuid())}}),
            deny("VO REZARA のチャットが見つかりません")},
        {"", parsed(kUnreadable)},
        {"not json\n", parsed(kUnreadable)},
        {"[1,2]\n", parsed(kUnreadable)},
        {requestLine({{"session", "chat-1"}}), parsed(kUnreadable)},
        {requestLine({{"session", "{" + id + "}"}}), parsed(kUnreadable)},
        {requestLine({{"session", 12}, {"op", "terminal_read"}}), parsed(kUnreadable)},
        {"{\"session\":\"" + id.toUtf8() + "\",\"tool_name\":\"\xff\xfe\"}\n", parsed(kUnreadable)},
    };
    for (const auto &[bytes, expected] : cases) {
        SCOPED_TRACE(bytes.left(80).toStdString());
        // The writing side is closed, so the empty and unterminated cases still come to an end.
        EXPECT_EQ(parsed(result(rawRequest(server()->path(), bytes, true))), expected);
    }
}

TEST_F(ApprovalServerTest, LateAnswerForAVanishedPeerTouchesNoOtherConnection)
{
    const QUuid chat = QUuid::createUuid();
    recordHandler(chat);
    const QByteArray first =
        requestLine({{"session", Json::uuidString(chat)}, {"input", QJsonObject{{"n", 1}}}});
    const QByteArray second =
        requestLine({{"session", Json::uuidString(chat)}, {"input", QJsonObject{{"n", 2}}}});

    // The first peer gives up before the user decides.
    auto gone = QtConcurrent::run([path = server()->path(), first] {
        const auto addr = ApprovalServer::address(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr);
        ApprovalServer::writeLine(fd, first.chopped(1));
        ::close(fd);
    });
    // The handler has been called for the first request before that peer's thread is joined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_calls.size() == 1; }, 10000));
    gone.waitForFinished();

    auto waiting = rawRequest(server()->path(), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_calls.size() == 2; }, 10000));

    // The late answer for the closed peer must not reach the second connection, which is still
    // waiting.
    m_calls[0].answer(true, std::nullopt);
    m_calls[0].answer(false, QStringLiteral("twice")); // a second answer is ignored
    m_calls[1].answer(true, std::nullopt);
    // The second peer gets its own allow with n = 2, not the first call's late or repeated answer.
    EXPECT_EQ(parsed(result(waiting)), allow({{"n", 2}}));
}

TEST_F(ApprovalServerTest, DroppedAnswerClosesTheConnection)
{
    const QUuid chat = QUuid::createUuid();
    recordHandler(chat);
    auto request = rawRequest(server()->path(), requestLine({{"session", Json::uuidString(chat)}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_calls.size() == 1; }, 10000));
    m_calls.clear(); // the handler forgets the answer without calling it
    // Destroying the last copy of the answer function makes the server close the connection, so
    // the client reads nothing and does not hang.
    EXPECT_EQ(result(request), std::nullopt);
}

TEST_F(ApprovalServerTest, OversizedAndSilentPeersDoNotHoldUpOthers)
{
    // A short read deadline, so the silent and the slow peers are cut off quickly.
    server()->setReadDeadline(300);
    const QUuid chat = QUuid::createUuid();
    ApprovalServer::setHandler(
        chat, [](const QString &, const QJsonObject &, ApprovalAnswer answer) {
            answer(true, std::nullopt);
        });
    m_chats.append(chat);
    const QByteArray good = requestLine({{"session", Json::uuidString(chat)}});

    // Three bad peers keep their connections open: one sends nothing, one stops in the middle of a
    // line, and one sends a 2 MiB line.
    auto silent = rawRequest(server()->path(), QByteArray());
    auto slow = rawRequest(server()->path(), "{\"session\":");
    auto huge = rawRequest(server()->path(), QByteArray(2 * 1024 * 1024, 'a') + '\n');
    // Answered while the others still hold their connections.
    EXPECT_EQ(parsed(result(rawRequest(server()->path(), good))), allow({}));

    // A bad peer may be closed without a reply or be given the unreadable reply; either counts as
    // dropped.
    const auto dropped = [](std::optional<QByteArray> answer) {
        return !answer || parsed(answer) == parsed(kUnreadable);
    };
    EXPECT_TRUE(dropped(result(silent)));
    EXPECT_TRUE(dropped(result(slow)));
    EXPECT_TRUE(dropped(result(huge)));
    // The server still answers normally after dropping them.
    EXPECT_EQ(parsed(result(rawRequest(server()->path(), good))), allow({}));
}

TEST_F(ApprovalServerTest, PeersOfAnotherUserAreRefused)
{
    const QUuid chat = QUuid::createUuid();
    recordHandler(chat);
    // Makes every peer look like another user.
    server()->setPeerUid([](int) { return std::optional<uid_t>(::getuid() + 1); });
    EXPECT_EQ(
        result(rawRequest(server()->path(), requestLine({{"session", Json::uuidString(chat)}}))),
        std::nullopt);
    // A peer whose uid cannot be found is refused as well.
    server()->setPeerUid([](int) { return std::optional<uid_t>(); });
    EXPECT_EQ(
        result(rawRequest(server()->path(), requestLine({{"session", Json::uuidString(chat)}}))),
        std::nullopt);
    // Refused peers never reach the handler.
    EXPECT_TRUE(m_calls.isEmpty());
}

TEST_F(ApprovalServerTest, TerminalRequestsAreLocatedThenRouted)
{
    const QUuid chat = QUuid::createUuid();
    const QString id = Json::uuidString(chat);
    // Sends one terminal op for the chat and returns the parsed reply; an undefined arguments
    // value leaves the key out of the request.
    const auto terminal = [&](const QString &op, const QJsonValue &arguments) {
        QJsonObject request{{"session", id}, {"op", op}};
        if (!arguments.isUndefined())
            request.insert("arguments", arguments);
        return parsed(result(rawRequest(server()->path(), requestLine(request))));
    };
    const auto answer = [](const QString &text, bool isError) {
        return QJsonObject{{"text", text}, {"isError", isError}};
    };
    const QString notFound = "このチャットが VO REZARA のどのプロジェクトにあるか見つかりません";

    // No window holds the chat: every op, known or not, gets the same answer.
    recordHandler(chat);
    EXPECT_EQ(terminal("terminal_read", QJsonObject{}), answer(notFound, true));
    EXPECT_EQ(terminal("terminal_kill", QJsonObject{}), answer(notFound, true));

    // Located, but no terminal tabs for agents yet.
    server()->setChatLocator([chat](const QUuid &c) {
        return c == chat ? std::optional<ChatLocation>(ChatLocation{nullptr, QUuid::createUuid()})
                         : std::nullopt;
    });
    // The chat is located but no bridge is set, so open still gets the not-found answer.
    EXPECT_EQ(terminal("terminal_open", QJsonObject{}), answer(notFound, true));

    auto bridge = std::make_shared<RecordingBridge>();
    server()->setTerminalBridge(bridge);
    // With the bridge set, each op reaches the bridge method of the same name, and the reply
    // carries the bridge's text and error flag.
    EXPECT_EQ(terminal("terminal_open", QJsonObject{{"reason", "ログイン"}}),
        answer(R"(open {"reason":"ログイン"})", false));
    // Arguments that are not an object reach the bridge as an empty object.
    EXPECT_EQ(terminal("terminal_send", "not an object"), answer("send {}", false));
    // Missing arguments also arrive as an empty object; here read's error flag comes from the
    // bridge.
    EXPECT_EQ(terminal("terminal_read", QJsonValue::Undefined), answer("read {}", true));
    // Op names are matched case-sensitively; an unknown op is answered by the server without
    // reaching the bridge.
    EXPECT_EQ(terminal("Terminal_read", QJsonObject{}),
        answer("知らないツールです：Terminal_read", true));
    // Only the three known ops reached the bridge, each for this chat.
    EXPECT_EQ(bridge->chats, QList<QUuid>({chat, chat, chat}));
    EXPECT_TRUE(m_calls.isEmpty());
}
