/*
 * Checks AntigravityRunner from three sides: how options become command-line arguments, how
 * stream-json lines given to handle() become AgentEvents, and, with a FakeAgent installed as the
 * shell environment, how send, suspend and stop drive a child process across turns. Collector
 * records each event the runner reports through onEvent. Tests then wait for a given type or
 * compare the whole sequence.
 */
#include "agents/runners/AntigravityRunner.h"
#include "support/FakeAgent.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Gathers every reported event in order.
struct Collector
{
    QList<AgentEvent> events;
    void attach(AgentRunner &runner)
    {
        // The handler captures this, and attaching replaces any handler set before, so only the
        // last attached Collector sees events.
        runner.onEvent = [this](const AgentEvent &e) { events.append(e); };
    }
    // qWaitFor keeps the event loop running until some recorded event has the given type. It
    // returns false once timeoutMs (10 s by default) passes.
    bool waitFor(AgentEvent::Type type, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(events.begin(), events.end(), [type](const AgentEvent &e) {
                    return e.type == type;
                });
            },
            timeoutMs);
    }
};

} // namespace

// Each mode adds its own flags just before the closing -p=, and Manual adds none. With Full, a
// conversation, a model and an effort, the order is: --dangerously-skip-permissions,
// --conversation, --model, --effort.
TEST(AntigravityRunner, ArgumentsFollowModeConversationModelAndEffort)
{
    // Every argument list starts with these four.
    const QStringList base{"--input-format", "stream-json", "--output-format", "stream-json"};
    EXPECT_EQ(AntigravityRunner::arguments(
                  std::nullopt, AgentOptions{AgentMode::Manual, {}, {}, false, false}),
        (base + QStringList{"-p="}));
    EXPECT_EQ(AntigravityRunner::arguments(QString("C1"),
                  AgentOptions{AgentMode::Full, QString("m"), QString("high"), true, true}),
        (base
            + QStringList{"--dangerously-skip-permissions",
                "--conversation",
                "C1",
                "--model",
                "m",
                "--effort",
                "high",
                "-p="}));
    EXPECT_EQ(AntigravityRunner::arguments(
                  std::nullopt, AgentOptions{AgentMode::Edits, {}, {}, false, false}),
        (base + QStringList{"--mode", "accept-edits", "-p="}));
    EXPECT_EQ(AntigravityRunner::arguments(
                  std::nullopt, AgentOptions{AgentMode::Plan, {}, {}, false, false}),
        (base + QStringList{"--mode", "plan", "-p="}));
    EXPECT_EQ(AntigravityRunner::arguments(
                  std::nullopt, AgentOptions{AgentMode::Auto, {}, {}, false, false}),
        (base + QStringList{"--mode", "auto", "-p="}));
}

TEST(AntigravityRunner, EventsMapToDeltasToolsAndTurnEnds)
{
    AntigravityRunner runner("/work", std::nullopt, {});
    Collector c;
    c.attach(runner);
    // The first init yields the model and its inner conversation id. The second init reports only
    // its top-level id. Step 1's two deltas share one id. Step '2' given as a string still opens a
    // Tool named run, and its DONE closes it as ok. Step 3's CANCELLED closes as failed. A bare
    // result ends the turn with an error text. The last two lines add nothing.
    const QStringList lines{
        R"({"event":"init","init":{"model":"gem","conversation_id":"inner"}})",
        R"({"event":"init","conversation_id":"top","init":{"conversation_id":"inner"}})",
        R"({"event":"step_update","step_update":{"step_index":1,"step_type":"agent_response","text_delta":"こん"}})",
        R"({"event":"step_update","step_update":{"step_index":1,"step_type":"agent_response","text_delta":"にちは"}})",
        R"({"event":"step_update","step_update":{"step_index":"2","step_type":"tool","state":"ACTIVE","tool_info":{"name":"run","parameters":{"command":"ls"}}}})",
        R"({"event":"step_update","step_update":{"step_index":2,"step_type":"tool","state":"DONE"}})",
        R"({"event":"step_update","step_update":{"step_index":3,"step_type":"tool","tool_name":"edit","state":"CANCELLED"}})",
        R"({"event":"result"})",
        "garbage",
        R"({"event":1})",
    };
    for (const QString &line : lines)
        runner.handle(line);
    // Ten lines give nine events: the garbage line and the numeric event name add none, while the
    // first init adds two.
    ASSERT_EQ(c.events.size(), 9);
    EXPECT_EQ(c.events[0], AgentEvent::modelObserved("gem"));
    EXPECT_EQ(c.events[1], AgentEvent::conversationID("inner"));
    EXPECT_EQ(c.events[2], AgentEvent::conversationID("top"));
    EXPECT_EQ(c.events[3].type, AgentEvent::Type::TextDelta);
    EXPECT_EQ(c.events[3].id, c.events[4].id);
    EXPECT_EQ(c.events[5].type, AgentEvent::Type::Tool);
    EXPECT_EQ(c.events[5].name, "run");
    EXPECT_EQ(c.events[6], AgentEvent::toolDone(c.events[5].id, true));
    EXPECT_EQ(c.events[7].type, AgentEvent::Type::ToolDone);
    EXPECT_FALSE(c.events[7].ok);
    // Step 3 never had an active event, so its done gets an id of its own.
    EXPECT_NE(c.events[7].id, c.events[5].id);
    EXPECT_EQ(c.events[8], AgentEvent::turnEnded(QString("うまくいきませんでした")));
}

using AntigravityProcess = TempHome;

// The same runner takes two turns whose step indexes start over. The text-delta ids of the two
// turns must not overlap.
TEST_F(AntigravityProcess, StepIndexesRestartingInANewTurnNeverReuseIds)
{
    FakeAgent fake(home());
    fake.installAsShellEnvironment();
    AntigravityRunner runner(home(), std::nullopt, {});
    Collector c;
    c.attach(runner);
    runner.send("一つ目");
    ASSERT_TRUE(c.waitFor(AgentEvent::Type::TurnEnded));
    const QList<AgentEvent> first = c.events;
    c.events.clear();
    runner.send("二つ目");
    ASSERT_TRUE(c.waitFor(AgentEvent::Type::TurnEnded));
    QSet<QString> firstKeys, secondKeys;
    for (const AgentEvent &e : first)
        if (e.type == AgentEvent::Type::TextDelta)
            firstKeys.insert(e.id);
    for (const AgentEvent &e : c.events)
        if (e.type == AgentEvent::Type::TextDelta)
            secondKeys.insert(e.id);
    ASSERT_FALSE(firstKeys.isEmpty());
    ASSERT_FALSE(secondKeys.isEmpty());
    EXPECT_FALSE(firstKeys.intersects(secondKeys));
    // A turn that went fine ends with a plain turnEnded that carries no error.
    EXPECT_EQ(c.events.last(), AgentEvent::turnEnded());
}

TEST_F(AntigravityProcess, SuspendWaitsForTheTurnAndTheNextSendResumes)
{
    FakeAgent fake(home());
    fake.installAsShellEnvironment();
    AntigravityRunner runner(home(), std::nullopt, {});
    Collector c;
    c.attach(runner);
    runner.send("質問");
    runner.suspend(); // a turn is open: nothing happens
    EXPECT_TRUE(runner.hasProcess());
    ASSERT_TRUE(c.waitFor(AgentEvent::Type::TurnEnded));
    ASSERT_TRUE(runner.conversationID());
    // With the turn over and a conversation id known, suspend ends the process.
    runner.suspend();
    EXPECT_FALSE(runner.hasProcess());
    c.events.clear();
    runner.send("続き");
    ASSERT_TRUE(c.waitFor(AgentEvent::Type::TurnEnded));
    // The FakeAgent logs each start. The second start, made by the send after suspend, must pass
    // the known id after --conversation.
    const QList<QJsonObject> starts = fake.log("start");
    ASSERT_EQ(starts.size(), 2);
    const QStringList args = starts.last().value("args").toVariant().toStringList();
    const auto at = args.indexOf("--conversation");
    ASSERT_GE(at, 0);
    EXPECT_EQ(args.value(at + 1), *runner.conversationID());
}

TEST_F(AntigravityProcess, StopEndsTheOpenTurnOnceAndACrashIsReported)
{
    FakeAgent fake(home());
    // The agent reads the prompt, then sleeps 30 s, so the turn is still open when stop is called.
    fake.setScenario("agy", {QJsonObject{{"read", true}}, QJsonObject{{"sleep_ms", 30000}}});
    fake.installAsShellEnvironment();
    AntigravityRunner runner(home(), std::nullopt, {});
    Collector c;
    c.attach(runner);
    runner.send("長い仕事");
    runner.stop();
    runner.stop();
    // One event, checked without waiting: stop reports the turn end at once, and the second stop
    // adds nothing.
    ASSERT_EQ(c.events.size(), 1);
    EXPECT_EQ(c.events[0], AgentEvent::turnEnded(QString("止めました")));

    // This time the agent writes to stderr and exits with code 3. The reported error must carry
    // both the exit code and the stderr text.
    fake.setScenario("agy",
        {QJsonObject{{"read", true}}, QJsonObject{{"err", "壊れた"}}, QJsonObject{{"exit", 3}}});
    c.events.clear();
    runner.send("もう一度");
    ASSERT_TRUE(c.waitFor(AgentEvent::Type::TurnEnded));
    EXPECT_EQ(c.events.last().error, QString("Antigravity が終了しました（3）\n壊れた\n"));
}
