/*
 * Checks CodexRunner in three ways: the exec or exec resume argument list for each mode, the
 * mapping of codex exec --json lines into AgentEvents, and whole turns run against a FakeAgent.
 * The JSON mapping is tested against a recorded real stream and against hand-written odd items.
 * feed() and CodexProcess::run both collect events through onEvent. run waits for the turn to end
 * and then briefly longer, so a duplicate turn end would be counted.
 */
#include "agents/runners/CodexRunner.h"
#include "agents/process/ShellEnvironment.h"
#include "support/FakeAgent.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Replaces the runner's handler with one that appends to the local list, then handles each line in
// order. handle reports synchronously, so the list is complete on return.
QList<AgentEvent> feed(CodexRunner &runner, const QList<QString> &lines)
{
    QList<AgentEvent> events;
    runner.onEvent = [&events](const AgentEvent &e) { events.append(e); };
    for (const QString &line : lines)
        runner.handle(line);
    return events;
}

} // namespace

TEST(CodexRunner, ArgumentsFollowModeModelEffortAndThread)
{
    struct Case
    {
        std::optional<QString> thread;
        AgentOptions options;
        QStringList expected;
    };
    // Manual and Plan run read-only, and Edits and Auto may write the workspace. Full passes the
    // bypass flag instead of any sandbox setting.
    const QString ro = R"(sandbox_mode="read-only")", ww = R"(sandbox_mode="workspace-write")";
    // Without a model, gpt-6-sol is passed. Effort becomes a -c model_reasoning_effort entry only
    // when given. A thread turns the command into exec resume <thread>. The trailing '-' takes the
    // prompt from stdin.
    const Case cases[] = {
        {std::nullopt,
            {AgentMode::Edits, {}, {}, false, false},
            {"exec", "--json", "--skip-git-repo-check", "-m", "gpt-6-sol", "-c", ww, "-"}},
        {QString("T1"),
            {AgentMode::Manual, QString("gpt-x"), QString("high"), true, true},
            {"exec",
                "resume",
                "T1",
                "--json",
                "--skip-git-repo-check",
                "-m",
                "gpt-x",
                "-c",
                R"(model_reasoning_effort="high")",
                "-c",
                ro,
                "-"}},
        {std::nullopt,
            {AgentMode::Plan, {}, {}, false, false},
            {"exec", "--json", "--skip-git-repo-check", "-m", "gpt-6-sol", "-c", ro, "-"}},
        {std::nullopt,
            {AgentMode::Auto, {}, {}, false, false},
            {"exec", "--json", "--skip-git-repo-check", "-m", "gpt-6-sol", "-c", ww, "-"}},
        {std::nullopt,
            {AgentMode::Full, {}, {}, false, false},
            {"exec",
                "--json",
                "--skip-git-repo-check",
                "-m",
                "gpt-6-sol",
                "--dangerously-bypass-approvals-and-sandbox",
                "-"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexRunner::arguments(c.thread, c.options), c.expected)
            << c.expected.join(' ').toStdString();
}

TEST(CodexRunner, CapturedRealStreamMapsToEvents)
{
    QFile file(TestUtil::agentStream("codex-exec-shell.stdout.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QString> lines;
    // Blank lines, including the one after the final newline, are skipped.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    CodexRunner runner("/tmp", std::nullopt, {});
    const QList<AgentEvent> events = feed(runner, lines);
    const QList<AgentEvent> expected{
        AgentEvent::conversationID("01a26a13-8f95-7be1-a109-fee5fdcd1ec0"),
        AgentEvent::tool("item_0", "コマンド", "/bin/bash -lc 'touch made-by-codex.txt && ls'", {}),
        AgentEvent::toolDone("item_0", true),
        AgentEvent::textEvent("The command ran; the folder now holds made-by-codex.txt."),
    };
    EXPECT_EQ(events, expected);
    // The thread id reported as an event is also kept by the runner for the next resume.
    EXPECT_EQ(runner.conversationID(), QString("01a26a13-8f95-7be1-a109-fee5fdcd1ec0"));
}

TEST(CodexRunner, ItemsAndOddLines)
{
    CodexRunner runner("/tmp", std::nullopt, {});
    // exit_code 2 closes a as failed, and no exit code closes b as ok. The failed file_change
    // opens a Tool listing the file names joined by '、', with only the paths that exist, then a
    // failed done. An item without id gets fresh ids. Reasoning, an empty agent message and
    // malformed lines add nothing.
    const auto events = feed(runner,
        {
            R"({"type":"item.completed","item":{"id":"a","type":"command_execution","exit_code":2}})",
            R"({"type":"item.completed","item":{"id":"b","type":"command_execution"}})",
            R"({"type":"item.completed","item":{"id":"c","type":"file_change","status":"failed","changes":[{"path":"/p/src/a.cpp"},{"nopath":1},{"path":"/p/docs/b.md"}]}})",
            R"({"type":"item.started","item":{"type":"web_search","query":"qt"}})",
            R"({"type":"item.completed","item":{"type":"web_search"}})",
            R"({"type":"item.started","item":{"id":"m","type":"mcp_tool_call","server":"s"}})",
            R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"hmm"}})",
            R"({"type":"item.completed","item":{"id":"e","type":"agent_message","text":""}})",
            "not json",
            "[1,2]",
            R"({"type":5})",
            R"({"type":"item.started","item":"x"})",
        });
    ASSERT_EQ(events.size(), 7);
    EXPECT_EQ(events[0], AgentEvent::toolDone("a", false));
    EXPECT_EQ(events[1], AgentEvent::toolDone("b", true));
    EXPECT_EQ(events[2],
        AgentEvent::tool("c", "ファイルの変更", "a.cpp、b.md", {"/p/src/a.cpp", "/p/docs/b.md"}));
    EXPECT_EQ(events[3], AgentEvent::toolDone("c", false));
    EXPECT_EQ(events[4].name, "検索");
    EXPECT_EQ(events[4].text, "qt");
    // An item without id gets a fresh id for each of its events.
    EXPECT_NE(events[4].id, events[5].id);
    // An MCP call is shown with its server name as its text.
    EXPECT_EQ(events[6], AgentEvent::tool("m", "ツール", "s", {}));
}

namespace {

// Failed counts as an end too, since a missing tool reports only Failed.
struct CodexTurn
{
    QList<AgentEvent> events;
    bool ended() const
    {
        return std::any_of(events.begin(), events.end(), [](const AgentEvent &e) {
            return e.type == AgentEvent::Type::TurnEnded || e.type == AgentEvent::Type::Failed;
        });
    }
    // Counts only TurnEnded, so a turn that wrongly ends twice shows as 2.
    int turnEnds() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const AgentEvent &e) {
            return e.type == AgentEvent::Type::TurnEnded;
        }));
    }
};

} // namespace

// Each test gets a fresh FakeAgent in the temporary home, installed as the shell environment. It
// is reset before the home is torn down.
class CodexProcess : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        fake = std::make_unique<FakeAgent>(home());
        fake->installAsShellEnvironment();
    }
    void TearDown() override
    {
        fake.reset();
        TempHome::TearDown();
    }
    // Replaces onEvent for this turn. stopAtOnce calls stop right after send, before any output
    // can arrive.
    CodexTurn run(CodexRunner &runner, const QString &prompt, bool stopAtOnce = false)
    {
        CodexTurn turn;
        runner.onEvent = [&turn](const AgentEvent &e) { turn.events.append(e); };
        runner.send(prompt);
        if (stopAtOnce)
            runner.stop();
        // Allows up to 15 s for a TurnEnded or Failed event.
        EXPECT_TRUE(QTest::qWaitFor([&] { return turn.ended(); }, 15000));
        QTest::qWait(50); // a second turn end would show up here
        return turn;
    }
    std::unique_ptr<FakeAgent> fake;
};

TEST_F(CodexProcess, PromptGoesOnStdinAndTheThreadIsResumedNextTime)
{
    fake->setScenarioFile("codex", FakeAgent::scenarioFixture("codex", "text"));
    CodexRunner runner(home(), std::nullopt, {AgentMode::Edits, {}, {}, false, false});
    CodexTurn first = run(runner, "こんにちは");
    EXPECT_EQ(first.turnEnds(), 1);
    EXPECT_EQ(first.events.last(), AgentEvent::turnEnded());
    ASSERT_TRUE(runner.conversationID());
    const QList<QJsonObject> stdinLines = fake->log("stdin");
    ASSERT_FALSE(stdinLines.isEmpty());
    // The prompt arrives as a stdin line, and stdin is closed exactly once, so codex sees the end
    // of input.
    EXPECT_EQ(stdinLines.first().value("line").toString(), "こんにちは");
    EXPECT_EQ(fake->log("eof").size(), 1);

    run(runner, "続けて");
    const QList<QJsonObject> starts = fake->starts("codex");
    ASSERT_EQ(starts.size(), 2);
    const QStringList args = starts.last().value("args").toVariant().toStringList();
    // The second start resumes the thread learned in the first.
    EXPECT_EQ(args.mid(0, 3), (QStringList{"exec", "resume", *runner.conversationID()}));
    // The process runs in the folder the runner was given.
    EXPECT_EQ(starts.last().value("cwd").toString(), home());
}

TEST_F(CodexProcess, FailuresEndTheTurnWithTheRightText)
{
    fake->setScenarioFile("codex", FakeAgent::scenarioFixture("codex", "turn-failed"));
    CodexRunner runner(home(), std::nullopt, {});
    // The turn-failed message becomes the error text unchanged.
    EXPECT_EQ(
        run(runner, "a").events.last().error, QString("stream disconnected before completion"));

    fake->setScenarioFile("codex", FakeAgent::scenarioFixture("codex", "crash"));
    const CodexTurn crashed = run(runner, "b");
    ASSERT_TRUE(crashed.events.last().error);
    // A crash gives an error that starts with the exit line and its code, followed by what the
    // process wrote.
    EXPECT_TRUE(crashed.events.last().error->startsWith("Codex が終了しました（1）\n"));
    EXPECT_TRUE(crashed.events.last().error->contains("crashed mid-turn"));

    fake->setScenarioFile("codex", FakeAgent::scenarioFixture("codex", "hang"));
    const CodexTurn stopped = run(runner, "c", /*stopAtOnce=*/true);
    // Stopping a hung process ends the turn exactly once, with the stopped text.
    EXPECT_EQ(stopped.turnEnds(), 1);
    EXPECT_EQ(stopped.events.last(), AgentEvent::turnEnded(QString("止めました")));
}

TEST_F(CodexProcess, MissingToolIsAFailureForTheUser)
{
    // PATH holds only an empty folder, so codex cannot be found.
    ShellEnvironment::setForTesting(QMap<QString, QString>{{"PATH", home() + "/nothing-here"}});
    CodexRunner runner(home(), std::nullopt, {});
    const CodexTurn turn = run(runner, "a");
    // The only event is Failed, and no TurnEnded follows it.
    ASSERT_EQ(turn.events.size(), 1);
    EXPECT_EQ(turn.events.first(),
        AgentEvent::failed("codex コマンドが見つかりません。Codex CLI を入れてください"));
}
