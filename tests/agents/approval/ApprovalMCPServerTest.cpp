/*
 * Tests the executable's --mcp-approval helper mode as a child process. It speaks
 * newline-delimited JSON-RPC over its standard input and output and forwards approval and terminal
 * tool calls to the fixture's ApprovalServer socket. Helper owns the process; each test starts it,
 * sends lines, reads one response line per request and closes input with finish, expecting exit
 * code 0. The tests cover a recorded session replay, answers with the server stopped, allow and
 * terminal replies, and refusal of a foreign peer user. They also check the command-line arguments
 * Approval builds.
 */
#include "ApprovalTestKit.h"

#include "agents/approval/Approval.h"
#include "agents/approval/ApprovalMCPServer.h"
#include "agents/approval/ApprovalServer.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

// The helper mode of the real executable, driven the way Claude Code drives it.
class Helper
{
public:
    // The socket path and chat identifier are passed as the two arguments after the mode flag.
    Helper(const QString &socketPath, const QString &chat)
    {
        m_process.setProgram(TestUtil::vorezaraExecutable());
        m_process.setArguments({"--mcp-approval", socketPath, chat});
    }
    QProcess &process() { return m_process; }
    bool start()
    {
        m_process.start();
        // True once the process is running, or false after ten seconds.
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::Running; }, 10000);
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // The next response line; empty when none comes.
    QByteArray next()
    {
        // The wait result is ignored: on timeout readLine returns nothing, so callers get an empty
        // line and parse it as an empty object.
        QTest::qWaitFor([&] { return m_process.canReadLine(); }, 20000);
        return m_process.readLine().trimmed();
    }
    QJsonObject call(const QByteArray &line)
    {
        send(line);
        return QJsonDocument::fromJson(next()).object();
    }
    // Closes standard input; the exit code, or -1 when the helper did not end normally.
    int finish()
    {
        m_process.closeWriteChannel();
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 10000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    // Owned by the Helper, so the child's lifetime is tied to it.
    QProcess m_process;
};

// Builds one compact request line calling the named tool with the given arguments.
QByteArray toolCall(int id, const QString &name, const QJsonObject &arguments)
{
    return Json::compact(QJsonObject{{"jsonrpc", "2.0"},
        {"id", id},
        {"method", "tools/call"},
        {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}});
}

QString contentText(const QJsonObject &response)
{
    // Tool results carry their answer as text in the first content item; any missing step yields
    // an empty string.
    return response["result"][u"content"][0][u"text"].toString();
}

// The exact deny answer text the helper gives when the application cannot be reached.
const QString kNoApp = R"({"behavior":"deny","message":"VO REZARA に確認できませんでした"})";
// Text of the error result that terminal tools return when the application cannot be reached.
const QString kNoAppTerminal =
    "VO REZARA に届きませんでした（VO REZARA が動いているか確かめてください）";

} // namespace

class ApprovalMCPServerTest : public ApprovalFixture
{
};

TEST_F(ApprovalMCPServerTest, ReplaysTheRealClientSession)
{
    const QUuid chat = QUuid::createUuid();
    // The handler records each call and answers with a deny carrying a message, which the helper
    // must pass back inside the tool result.
    ApprovalServer::setHandler(
        chat, [this](const QString &tool, const QJsonObject &input, ApprovalAnswer answer) {
            m_calls.append({tool, input, {}});
            answer(false, QStringLiteral("書き込みは困ります"));
        });
    m_chats.append(chat);

    Helper helper(server()->path(), Json::uuidString(chat));
    ASSERT_TRUE(helper.start());
    QFile trace(TestUtil::fixture("approval/claude-write-denied.mcp-trace.jsonl"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    QList<QJsonObject> responses;
    while (!trace.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(trace.readLine()).object();
        // Only client-to-helper messages are replayed; the trace's own outgoing lines are just a
        // record.
        if (entry["dir"] != "in")
            continue;
        const QJsonObject message = entry["msg"].toObject();
        helper.send(Json::compact(message));
        // Notifications, which carry no id, get no response, so a response is read only for
        // requests; the trace holds four requests.
        if (message.contains("id"))
            responses.append(QJsonDocument::fromJson(helper.next()).object());
    }
    ASSERT_EQ(responses.size(), 4);

    EXPECT_EQ(responses[0][u"id"], "server-discover-probe-1");
    // The first request is a discovery probe for an unknown method, answered with JSON-RPC's
    // method-not-found error.
    EXPECT_EQ(responses[0][u"error"][u"code"], -32601);
    EXPECT_EQ(responses[1][u"id"], 0);
    EXPECT_EQ(responses[1][u"result"][u"protocolVersion"], "2025-11-25");
    EXPECT_EQ(responses[1][u"result"][u"serverInfo"],
        QJsonObject({{"name", "vorezara"}, {"version", "1"}}));
    QStringList tools;
    for (const QJsonValue &tool : responses[2][u"result"][u"tools"].toArray())
        tools << tool["name"].toString();
    EXPECT_EQ(tools, QStringList({"approve", "terminal_open", "terminal_send", "terminal_read"}));
    EXPECT_EQ(responses[2][u"result"][u"tools"][0][u"inputSchema"][u"required"],
        QJsonArray({"tool_name", "input"}));

    EXPECT_EQ(responses[3][u"id"], 2);
    EXPECT_FALSE(responses[3][u"result"].toObject().contains("isError"));
    EXPECT_EQ(QJsonDocument::fromJson(contentText(responses[3]).toUtf8()).object(),
        QJsonObject({{"behavior", "deny"}, {"message", "書き込みは困ります"}}));
    ASSERT_EQ(m_calls.size(), 1);
    EXPECT_EQ(m_calls[0].tool, "Write");
    EXPECT_EQ(m_calls[0].input["file_path"], "/home/user/project/hello.txt");
    EXPECT_EQ(helper.finish(), 0);
}

TEST_F(ApprovalMCPServerTest, AnswersWithoutTheApplication)
{
    // With the server stopped and a chat argument that is not a UUID, the helper must still answer
    // every request itself.
    server()->stop();
    Helper helper(server()->path(), "not-even-a-uuid");
    ASSERT_TRUE(helper.start());

    helper.send(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2030-01-01"}})");
    // A string protocol version is echoed back as given.
    EXPECT_EQ(helper.next(),
        R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":"2030-01-01",)"
        R"("serverInfo":{"name":"vorezara","version":"1"}}})");
    // Malformed JSON, a notification and an oversized line get no reply. The next line read must
    // then be the answer to id 7, proving that nothing was written for the three before it.
    helper.send("this is no json");
    helper.send(R"({"jsonrpc":"2.0","method":"ping"})");
    helper.send(
        QByteArray(ApprovalMCPServer::MaxMessageBytes + 10, ' ') + R"({"id":99,"method":"ping"})");
    helper.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
    EXPECT_EQ(helper.next(), R"({"jsonrpc":"2.0","id":7,"result":{}})");

    // A non-string or missing protocol version falls back to the default.
    EXPECT_EQ(
        helper.call(
            R"({"id":2,"method":"initialize","params":{"protocolVersion":5}})")["result"]
                                                                               [u"protocolVersion"],
        "2024-11-05");
    EXPECT_EQ(helper.call(R"({"id":3,"method":"initialize"})")["result"][u"protocolVersion"],
        "2024-11-05");
    // A null id is kept as null in the response rather than dropped.
    const QJsonObject list = helper.call(R"({"id":null,"method":"tools/list"})");
    EXPECT_TRUE(list.contains("id") && list["id"].isNull());
    EXPECT_EQ(list["result"][u"tools"].toArray().size(), 4);
    EXPECT_EQ(helper.call(R"({"id":4,"method":"resources/list"})")["error"],
        QJsonObject({{"code", -32601}, {"message", "unknown method"}}));

    const QJsonObject approve =
        helper.call(toolCall(5, "approve", {{"tool_name", "Bash"}, {"input", QJsonObject()}}));
    EXPECT_EQ(contentText(approve), kNoApp);
    EXPECT_FALSE(approve["result"].toObject().contains("isError"));
    // A tools/call without parameters still gets the deny answer, not an error.
    EXPECT_EQ(contentText(helper.call(R"({"id":6,"method":"tools/call","params":{}})")), kNoApp);
    const QJsonObject read = helper.call(toolCall(8, "terminal_read", {}));
    EXPECT_EQ(read["result"].toObject(),
        QJsonObject(
            {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", kNoAppTerminal}}}},
                {"isError", true}}));
    EXPECT_EQ(helper.finish(), 0);
}

TEST_F(ApprovalMCPServerTest, RelaysAllowAndTerminalAnswers)
{
    const QUuid chat = QUuid::createUuid();
    ApprovalServer::setHandler(
        chat, [](const QString &, const QJsonObject &, ApprovalAnswer answer) {
            answer(true, std::nullopt);
        });
    m_chats.append(chat);

    // The identifier as Claude Code passes it back, in upper case, and a session it tries to
    // smuggle.
    Helper helper(server()->path(), Json::uuidString(chat));
    ASSERT_TRUE(helper.start());
    const QJsonObject input{{"command", "ls -la"}, {"description", "一覧"}};
    // Arguments beyond tool_name and input are ignored; the handler's allow comes back with the
    // original input as updatedInput.
    const QJsonObject allowed = helper.call(toolCall(1,
        "approve",
        {{"tool_name", "Bash"}, {"input", input}, {"session", "other"}, {"tool_use_id", "t"}}));
    EXPECT_EQ(QJsonDocument::fromJson(contentText(allowed).toUtf8()).object(),
        QJsonObject({{"behavior", "allow"}, {"updatedInput", input}}));

    // The chat belongs to no project in this fixture, so terminal tools report an error result.
    const QJsonObject terminal = helper.call(toolCall(2, "terminal_send", {{"text", "y"}}));
    EXPECT_EQ(
        contentText(terminal), "このチャットが VO REZARA のどのプロジェクトにあるか見つかりません");
    EXPECT_EQ(terminal["result"][u"isError"], true);
    EXPECT_EQ(helper.finish(), 0);
}

TEST_F(ApprovalMCPServerTest, AnotherUserCannotReachTheSocket)
{
    const QUuid chat = QUuid::createUuid();
    recordHandler(chat);
    const QByteArray approve =
        toolCall(1, "approve", {{"tool_name", "Bash"}, {"input", QJsonObject()}});

    // Through the peer-credential check.
    server()->setPeerUid([](int) { return std::optional<uid_t>(::getuid() + 1); });
    Helper helper(server()->path(), Json::uuidString(chat));
    ASSERT_TRUE(helper.start());
    EXPECT_EQ(contentText(helper.call(approve)), kNoApp);
    EXPECT_EQ(helper.finish(), 0);
    server()->setPeerUid({});

    // As a real second user, when the test may switch users.
    if (::getuid() == 0) {
        Helper other(server()->path(), Json::uuidString(chat));
        // When running as root, the child switches to another group and user before it runs; if
        // that fails it exits with 99 and the test's start or answers fail.
        other.process().setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        ASSERT_TRUE(other.start());
        EXPECT_EQ(contentText(other.call(approve)), kNoApp);
        EXPECT_EQ(other.finish(), 0);
    }
    EXPECT_TRUE(m_calls.isEmpty());
}

TEST_F(ApprovalMCPServerTest, ClaudeArgumentsNameThisExecutableAndStartTheServer)
{
    // Stops the server first to show that building the arguments starts it again.
    server()->stop();
    const QUuid chat = QUuid::createUuid();
    EXPECT_EQ(Approval::claudeArguments(chat, false).size(), 2);
    EXPECT_TRUE(server()->isListening());
    const QStringList arguments = Approval::claudeArguments(chat, true);
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], "--mcp-config");
    EXPECT_EQ(
        arguments.mid(2), QStringList({"--permission-prompt-tool", "mcp__vorezara__approve"}));
    const QJsonObject config = QJsonDocument::fromJson(arguments[1].toUtf8()).object();
    EXPECT_EQ(config.keys(), QStringList({"mcpServers"}));
    const QJsonObject entry = config["mcpServers"][u"vorezara"].toObject();
    EXPECT_EQ(entry["type"], "stdio");
    EXPECT_EQ(entry["command"], QCoreApplication::applicationFilePath());
    // The chat identifier is passed without braces and in upper case.
    EXPECT_EQ(entry["args"],
        QJsonArray(
            {"--mcp-approval", server()->path(), chat.toString(QUuid::WithoutBraces).toUpper()}));
}
