/*
 * Exercises the fake agent executable end to end. Each test sets up a FakeAgent inside the
 * temporary home, starts one of its tool links with QProcess in a project folder, and feeds it
 * stdin. It then checks stdout, stderr, the exit status and the JSON log the fake writes.
 * Scenarios are JSON step lists that the fixture writes to files; run and play wait for the
 * process and collect the result into Ran, and types turns output lines into short labels for
 * comparison. Later tests cover signals, background children, a shell-script permission server
 * reached over JSON-RPC, and every shipped scenario fixture.
 */
#include "support/FakeAgent.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// Everything a finished fake run left behind: both output streams, the exit code, and whether the
// process died from a signal rather than exiting.
struct Ran
{
    QByteArray out;
    QByteArray err;
    int code = -1;
    bool crashed = false;

    // Parses stdout as JSON Lines and skips empty lines, including the one after the final line
    // feed. A line that is not a JSON object becomes an empty QJsonObject, because a failed parse
    // yields a null document; the shipped-scenario test relies on this to detect non-object
    // output.
    QList<QJsonObject> lines() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        return objects;
    }
};

// Starts from an empty QProcessEnvironment, so the child sees only the variables in the map. It
// inherits nothing from the test process beyond what FakeAgent::environment copied in.
QProcessEnvironment processEnvironment(const QMap<QString, QString> &map)
{
    QProcessEnvironment env;
    for (auto it = map.begin(); it != map.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

class FakeAgentTest : public TempHome
{
protected:
    // The base SetUp must run first so that home() exists before the fake's files and the project
    // folder are created inside it.
    void SetUp() override
    {
        TempHome::SetUp();
        m_fake = std::make_unique<FakeAgent>(home());
        // m_work becomes the child's working directory, which the fake reports as cwd and resolves
        // file edits against.
        m_work = makeDir(QStringLiteral("project"));
    }

    // Shared by run and the tests that must signal a live process. It must be called before any
    // write, since the environment and working directory only apply to a process that has not yet
    // started.
    void start(QProcess &process, const QString &tool, const QStringList &args)
    {
        process.setProcessEnvironment(processEnvironment(m_fake->environment()));
        process.setWorkingDirectory(m_work);
        process.start(m_fake->toolPath(tool), args);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Closing the write channel after the input gives the fake its end of input. Scenarios that
    // read until EOF depend on this to finish before the ten-second limit.
    Ran run(const QString &tool, const QStringList &args, const QByteArray &input = {})
    {
        QProcess process;
        start(process, tool, args);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.readAllStandardOutput(),
            process.readAllStandardError(),
            process.exitCode(),
            process.exitStatus() == QProcess::CrashExit};
    }

    // Writes the steps as the shared scenario and runs them under one fixed tool link with
    // optional stdin and arguments.
    Ran play(
        const QList<QJsonObject> &steps, const QByteArray &input = {}, const QStringList &args = {})
    {
        m_fake->setScenario(steps);
        return run(QStringLiteral("claude"), args, input);
    }

    std::unique_ptr<FakeAgent> m_fake;
    QString m_work;
};

// Labels each line by the chosen key and adds "/subtype" when present, so
// {"type":"system","subtype":"init"} becomes "system/init". Passing "event" as the key serves
// dialects whose lines carry that member instead of type.
QStringList types(const QList<QJsonObject> &lines, const char *key = "type")
{
    QStringList result;
    for (const QJsonObject &line : lines) {
        QString type = line.value(QLatin1String(key)).toString();
        if (line.contains(QLatin1String("subtype")))
            type += u'/' + line.value(QLatin1String("subtype")).toString();
        result.append(type);
    }
    return result;
}

// One stream-json user message followed by a line feed. The escaped quotes inside the text check
// that the fake decodes the content before echoing it back.
const QByteArray kClaudePrompt =
    R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"say \"hi\""}]}})"
    "\n";

} // namespace

TEST_F(FakeAgentTest, ClaudeDefaultAnswersEveryPromptLikeTheRealTool)
{
    // Two copies of the prompt on stdin must produce two complete init/assistant/result rounds,
    // one per line read.
    const Ran r = run("claude", {"-p", "--resume", "abc"}, kClaudePrompt + kClaudePrompt);
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QList<QJsonObject> lines = r.lines();
    EXPECT_EQ(types(lines),
        QStringList({"system/init",
            "assistant",
            "result/success",
            "system/init",
            "assistant",
            "result/success"}));
    EXPECT_EQ(lines[0]["session_id"].toString(), "abc"); // --resume continues that conversation
    EXPECT_EQ(lines[1]["message"]["content"][0]["text"].toString(), "Answer to: say \"hi\"");
    EXPECT_FALSE(lines[2]["is_error"].toBool(true));

    const QList<QJsonObject> log = m_fake->log();
    // Five entries: start, the two input lines, eof, and exit. That is why eof sits at index 3.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[0]["event"].toString(), "start");
    EXPECT_EQ(log[0]["tool"].toString(), "claude");
    EXPECT_EQ(log[0]["args"].toArray(), QJsonArray({"-p", "--resume", "abc"}));
    EXPECT_EQ(log[0]["cwd"].toString(), m_work);
    EXPECT_EQ(log[0]["env"]["HOME"].toString(), home());
    EXPECT_EQ(log[1]["line"].toString() + '\n', QString::fromUtf8(kClaudePrompt));
    EXPECT_EQ(log[3]["event"].toString(), "eof");
    EXPECT_EQ(log[4], QJsonObject({{"event", "exit"}, {"code", 0}}));
}

TEST_F(FakeAgentTest, CodexDefaultWaitsForTheEndOfInput)
{
    // The prompt arrives as plain text on stdin (the trailing "-" argument), and the resume id is
    // echoed back as thread_id.
    const Ran r = run("codex", {"exec", "resume", "th-1", "--json", "-"}, "fix it\n");
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QList<QJsonObject> lines = r.lines();
    EXPECT_EQ(types(lines),
        QStringList({"thread.started", "turn.started", "item.completed", "turn.completed"}));
    EXPECT_EQ(lines[0]["thread_id"].toString(), "th-1");
    EXPECT_EQ(lines[2]["item"]["type"].toString(), "agent_message");
    EXPECT_EQ(lines[2]["item"]["text"].toString(), "Answer to: fix it");
}

TEST_F(FakeAgentTest, AgyDefaultStreamsDeltasAndModels)
{
    const Ran r = run("agy",
        {"--input-format", "stream-json", "-p="},
        R"({"event":"user","message":{"content":"yo"}})"
        "\n");
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QList<QJsonObject> lines = r.lines();
    EXPECT_EQ(types(lines, "event"),
        QStringList({"init", "step_update", "step_update", "step_update", "result"}));
    // No session variable is set here, so the fake falls back to its built-in conversation id.
    EXPECT_EQ(lines[0]["conversation_id"].toString(), "fake-session-1");
    EXPECT_EQ(lines[2]["step_update"]["text_delta"].toString(), "yo");
    EXPECT_EQ(lines[4]["result"]["status"].toString(), "SUCCESS");

    EXPECT_EQ(
        run("agy", {"models"}).out, "agy-2.5-pro\tAgy 2.5 Pro\nagy-2.5-flash\tAgy 2.5 Flash\n");
    // FAKE_AGENT_AGY_MODELS replaces the built-in model list verbatim; the fake prints it without
    // adding anything.
    m_fake->setVariable("FAKE_AGENT_AGY_MODELS", "x\ty\n");
    EXPECT_EQ(run("agy", {"models"}).out, "x\ty\n");
}

TEST_F(FakeAgentTest, OutputStepsAndTemplates)
{
    // Feeds {{session}}. {{n}} counts the lines read so far (1 after the first read), {{last}} is
    // the last line without its line feed, and {{cwd}} is the working directory.
    m_fake->setVariable("FAKE_AGENT_SESSION", "s-9");
    // Inside a string step, {{last}} is spliced in JSON-escaped, so a\"b\\c still parses back to
    // the original text. In an object step, the same text is placed directly as a value.
    const Ran r =
        play({{{"read", true}},
                 {{"out", R"({"last":"{{last}}","n":{{n}},"s":"{{session}}","cwd":"{{cwd}}"})"}},
                 {{"out", QJsonObject{{"v", "{{last}}"}}}},
                 {{"out", "not json"}},
                 {{"out_bytes_hex", "e3 81"}},
                 {{"err", "problem {{n}}"}},
                 {{"err_repeat", "あ"}, {"count", 3}},
                 {{"goto", 0}}},
            "a\"b\\c\n");
    EXPECT_EQ(r.code, 0); // the second read meets the end of input
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 4);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first, QJsonObject({{"last", "a\"b\\c"}, {"n", 1}, {"s", "s-9"}, {"cwd", m_work}}));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object(), QJsonObject({{"v", "a\"b\\c"}}));
    EXPECT_EQ(lines[2], "not json");
    EXPECT_EQ(lines[3], "\xe3\x81"); // raw bytes, no line feed of their own
    // Unlike err, err_repeat adds no line feed, so three copies follow "problem 1\n" directly.
    EXPECT_EQ(r.err, "problem 1\nあああ");
}

TEST_F(FakeAgentTest, ToolScenarioWinsOverTheSharedOne)
{
    m_fake->setScenario({{{"out", "shared"}}});
    // The tool-specific scenario variable takes precedence for that tool only; other tools still
    // read the shared scenario.
    m_fake->setScenario("codex", {{{"out", "own"}}, {{"exit", 7}}});
    EXPECT_EQ(run("claude", {}).out, "shared\n");
    const Ran codex = run("codex", {});
    EXPECT_EQ(codex.out, "own\n");
    EXPECT_EQ(codex.code, 7);
    EXPECT_EQ(m_fake->starts("codex").size(), 1);
    // The exit step's code is both the process exit status and the code recorded in the last exit
    // log entry.
    EXPECT_EQ(m_fake->log("exit").constLast()["code"].toInt(), 7);

    m_fake->setScenarioFile(FakeAgent::scenarioFixture("claude", "text"));
    // Registering an empty list writes an empty file, which still overrides the shared fixture for
    // this tool.
    m_fake->setScenario("codex", {});
    EXPECT_EQ(run("codex", {}).out, ""); // an empty scenario just ends
}

TEST_F(FakeAgentTest, EditsFilesInTheWorkingFolder)
{
    QFile::copy(TestUtil::fixture("scenarios/claude/text.jsonl"), m_work + "/old.txt");
    const Ran r =
        play({{{"write_file", "sub/new.txt"}, {"text", "新しい\n"}}, {{"delete_file", "old.txt"}}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(TestUtil::readFile(m_work + "/sub/new.txt"), "新しい\n");
    EXPECT_FALSE(QFile::exists(m_work + "/old.txt"));
}

TEST_F(FakeAgentTest, BadScenariosExit99WithAMessage)
{
    // Each case breaks one rule: an unexpected member beside a step, an unknown step, a goto past
    // the end, an unknown signal name, an unknown on_sigint mode, and an mcp step without a server
    // configuration.
    const QList<QList<QJsonObject>> cases{
        {{{"read", true}, {"extra", 1}}},
        {{{"unknown", true}}},
        {{{"goto", 5}}},
        {{{"kill_self", "NOPE"}}},
        {{{"on_sigint", "maybe"}}},
        {{{"mcp", QJsonObject{{"name", "approve"}}}}}, // no --mcp-config
    };
    for (const auto &steps : cases) {
        const Ran r = play(steps);
        EXPECT_EQ(r.code, 99) << QJsonDocument(steps[0]).toJson().constData();
        EXPECT_TRUE(r.err.startsWith("fake agent: ")) << r.err.constData();
    }
    const QString path = home() + "/broken.jsonl";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first line is valid, and only the second fails to parse. The run still ends with 99, so
    // a bad line anywhere rejects the file.
    file.write("{\"read\":true}\n{not json\n");
    file.close();
    m_fake->setScenarioFile(path);
    EXPECT_EQ(run("claude", {}).code, 99);
}

TEST_F(FakeAgentTest, SignalBehaviours)
{
    struct Case
    {
        const char *mode; // on_sigint value, or nullptr for the default
        int signal;
        bool survives;
        int code;
        bool logged;
    };
    // By default the fake exits with 128 plus the signal number: 130 for SIGINT (2) and 143 for
    // SIGTERM (15). The log mode records the signal and continues; ignore neither records it nor
    // stops.
    const Case cases[] = {
        {nullptr, SIGINT, false, 130, true},
        {"log", SIGINT, true, 0, true},
        {"ignore", SIGINT, true, 0, false},
        {nullptr, SIGTERM, false, 143, true},
    };
    for (const Case &c : cases) {
        QList<QJsonObject> steps;
        if (c.mode)
            steps.append({{"on_sigint", c.mode}});
        steps.append({{"out", "ready"}});
        steps.append({{"read", true}});
        steps.append({{"out", "survived"}});
        // Each case must start with an empty log so that the count of signal entries reflects only
        // this run.
        QFile::remove(m_fake->logPath());
        m_fake->setScenario(steps);
        QProcess process;
        start(process, "claude", {});
        // The on_sigint step comes before the ready line, so once ready arrives the chosen mode is
        // in effect and the signal cannot arrive too early.
        ASSERT_TRUE(process.waitForReadyRead());
        ::kill(pid_t(process.processId()), c.signal);
        // The fake waits on stdin; a line lets a survivor finish.
        QTRY_VERIFY(!c.logged || !m_fake->log("signal").isEmpty());
        process.write("go\n");
        process.closeWriteChannel();
        // (The exit may already have been seen while waiting for the log.)
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), c.code) << (c.mode ? c.mode : "default") << c.signal;
        EXPECT_EQ(process.readAllStandardOutput().contains("survived"), c.survives);
        EXPECT_EQ(m_fake->log("signal").size(), c.logged ? 1 : 0);
    }

    // kill_self makes the fake kill itself with the named signal, which QProcess reports as a
    // crash exit.
    const Ran crash = play({{{"kill_self", "SEGV"}}});
    EXPECT_TRUE(crash.crashed);
    EXPECT_TRUE(crash.err.isEmpty())
        << crash.err.constData(); // no sanitizer report in the tool's stderr
}

TEST_F(FakeAgentTest, BackgroundChildKeepsTheOutputOpen)
{
    // Through a pipe that only ends when every writer is gone: the grandchild's line arrives
    // after the fake has exited.
    m_fake->setScenario(
        {{{"background", "sleep 0.2; echo late"}}, {{"out", "early"}}, {{"exit", 0}}});
    QProcess process;
    process.setProcessEnvironment(processEnvironment(m_fake->environment()));
    // The fake's path is passed as $0 to sh, and cat's stdout is the only pipe read here. cat ends
    // only when the fake and its background grandchild have both closed the pipe, so "late" is
    // still collected.
    process.start("/bin/sh", {"-c", "\"$0\" | cat", m_fake->toolPath("claude")});
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.readAllStandardOutput(), "early\nlate\n");
}

namespace {

// A permission server in plain sh: answers every request by its id, the tool call with
// DECISION.
const char kServer[] = R"(#!/bin/sh
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$0.requests"
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\("[^"]*"\|[0-9]*\).*/\1/p')
  [ -z "$id" ] && continue
  case "$line" in
    *server/discover*) printf '{"jsonrpc":"2.0","id":%s,"error":{"code":-32601,"message":"unknown method"}}\n' "$id" ;;
    *tools/call*) printf '{"jsonrpc":"2.0","id":%s,"result":{"content":[{"type":"text","text":"{\\"behavior\\":\\"%s\\"}"}]}}\n' "$id" "$DECISION" ;;
    *) printf '{"jsonrpc":"2.0","id":%s,"result":{}}\n' "$id" ;;
  esac
done
)";

} // namespace

// The server script's requests are logged next to it, and DECISION in the configuration's env
// chooses the behavior it returns for every tools/call.
TEST_F(FakeAgentTest, PermissionToolOverMcp)
{
    const QString server = writeFile("perm.sh", kServer);
    QFile::setPermissions(
        server, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray config =
        QJsonDocument(QJsonObject{{"mcpServers",
                          QJsonObject{{"perm",
                              QJsonObject{{"type", "stdio"},
                                  {"command", server},
                                  {"args", QJsonArray{}},
                                  {"env", QJsonObject{{"DECISION", "allow"}}}}}}}})
            .toJson(QJsonDocument::Compact);
    const QJsonObject call{{"name", "approve"},
        {"arguments",
            QJsonObject{{"tool_name", "Write"},
                {"input", QJsonObject{{"file_path", "{{cwd}}/a"}}},
                {"tool_use_id", "t1"}}}};
    // Both mcp steps go to the same server connection. The second expectation therefore sees allow
    // again, fails with 98, and the out step is never reached.
    m_fake->setScenario({{{"mcp", call}},
        {{"mcp_expect", "allow"}},
        {{"mcp", call}},
        {{"mcp_expect", "deny"}},
        {{"out", "unreached"}}});
    const Ran r = run("claude", {"--mcp-config", QString::fromUtf8(config)});
    EXPECT_EQ(r.code, 98); // the second answer is allow, not deny
    EXPECT_TRUE(r.out.isEmpty());

    const QList<QJsonObject> mcp = m_fake->log("mcp");
    ASSERT_EQ(mcp.size(), 4); // initialize, initialized, two calls; one server for both calls
    EXPECT_EQ(mcp[0]["request"]["method"].toString(), "initialize");
    // The fake's default handshake sends this fixed protocolVersion in initialize.
    EXPECT_EQ(mcp[0]["request"]["params"]["protocolVersion"].toString(), "2025-06-18");
    EXPECT_EQ(mcp[1]["request"]["method"].toString(), "notifications/initialized");
    EXPECT_FALSE(mcp[1].contains("response"));
    EXPECT_EQ(
        mcp[2]["request"]["params"]["arguments"]["input"]["file_path"].toString(), m_work + "/a");
    EXPECT_EQ(
        mcp[2]["response"]["result"]["content"][0]["text"].toString(), R"({"behavior":"allow"})");

    // The configuration as a file, and the real tool's handshake with its discovery probe.
    QFile::remove(m_fake->logPath());
    // The same configuration with allow replaced by deny, passed as a file path instead of inline
    // JSON.
    const QString configFile = writeFile("mcp.json", QByteArray(config).replace("allow", "deny"));
    // handshake "real" adds a server/discover probe before initialize and a tools/list before the
    // call. The script answers the probe with an error, and the fake carries on.
    m_fake->setScenario({{{"mcp", call}, {"handshake", "real"}}, {{"mcp_expect", "deny"}}});
    EXPECT_EQ(run("claude", {"--mcp-config", configFile}).code, 0);
    QStringList methods;
    for (const QJsonObject &line : m_fake->log("mcp"))
        methods.append(line["request"]["method"].toString());
    EXPECT_EQ(methods,
        QStringList({"server/discover",
            "initialize",
            "notifications/initialized",
            "tools/list",
            "tools/call"}));
    // The call's tool_use_id is forwarded in the request's _meta under this key.
    EXPECT_EQ(m_fake->log("mcp")
                  .constLast()["request"]["params"]["_meta"][QStringLiteral("claudecode/toolUseId")]
                  .toString(),
        "t1");

    // The shipped approval scenario, allowed: the file is written and the turn ends.
    m_fake->setScenarioFile(FakeAgent::scenarioFixture("claude", "approval-allow"));
    // This fixture writes hello.txt in the working folder once the server answers allow.
    const Ran allowed = run("claude", {"--mcp-config", QString::fromUtf8(config)}, kClaudePrompt);
    EXPECT_EQ(allowed.code, 0) << allowed.err.constData();
    EXPECT_EQ(allowed.lines().constLast()["type"].toString(), "result");
    EXPECT_EQ(TestUtil::readFile(m_work + "/hello.txt"), "hello from the mock\n");
}

TEST_F(FakeAgentTest, ShippedScenariosAreValidAndEndTheirTurns)
{
    struct Case
    {
        const char *dialect;
        const char *name;
        QByteArray input;
        int code;
        const char *lastType; // "type" or "event" of the last stdout line
    };
    const QByteArray claude = kClaudePrompt;
    const QByteArray agy = R"({"event":"user","message":{"content":"hi"}})"
                           "\n";
    // Crash fixtures exit with 1, and their last line is whatever was printed before the failure:
    // an assistant message, item.started, or step_update.
    const Case cases[] = {
        {"claude", "text", claude, 0, "result"},
        {"claude", "tool-use", claude, 0, "result"},
        {"claude", "error-result", claude, 0, "result"},
        {"claude", "crash", claude, 1, "assistant"},
        {"codex", "text", "hi\n", 0, "turn.completed"},
        {"codex", "tool-use", "hi\n", 0, "turn.completed"},
        {"codex", "file-change", "hi\n", 0, "turn.completed"},
        {"codex", "turn-failed", "hi\n", 1, "turn.failed"},
        {"codex", "crash", "hi\n", 1, "item.started"},
        {"agy", "text", agy, 0, "result"},
        {"agy", "tool-use", agy, 0, "result"},
        {"agy", "error-result", agy, 0, "result"},
        {"agy", "crash", agy, 1, "step_update"},
    };
    for (const Case &c : cases) {
        m_fake->setScenarioFile(FakeAgent::scenarioFixture(c.dialect, c.name));
        const Ran r = run(c.dialect, {}, c.input);
        EXPECT_EQ(r.code, c.code) << c.dialect << ' ' << c.name << r.err.constData();
        const QList<QJsonObject> lines = r.lines();
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        for (const QJsonObject &line : lines)
            EXPECT_FALSE(line.isEmpty())
                << c.dialect << ' ' << c.name << " printed a line that is not an object";
        // Only the agy dialect labels lines with event; the others use type.
        const QString key = QLatin1String(c.dialect) == QLatin1String("agy") ? "event" : "type";
        EXPECT_EQ(lines.last()[key].toString(), c.lastType) << c.dialect << ' ' << c.name;
        // Any remaining double brace on stdout means a template placeholder in the fixture was not
        // expanded.
        EXPECT_FALSE(r.out.contains("{{")) << c.name;
    }
}
