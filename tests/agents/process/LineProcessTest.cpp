/*
 * Checks LineProcess, which starts a child in a process group whose id equals the child's process
 * id. It hands each non-empty, valid UTF-8 stdout line to onLine, then calls onExit once with the
 * exit code or signal and a short stderr tail. Recorder captures both callbacks. The fixture puts
 * this program's environment in place of the login shell's and SIGKILLs every started group at
 * teardown. Cases cover line splitting, ordering under nested event loops, signal escalation on
 * terminate, destruction from inside a callback, writing to stdin and start failures.
 */
#include "agents/process/LineProcess.h"

#include "GroupProbe.h"
#include "agents/process/ShellEnvironment.h"
#include "app/AppLinks.h"
#include "support/FakeAgent.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Records what a LineProcess reports, in order.
struct Recorder
{
    QStringList lines;
    QStringList events; // "line" and "exit" in the order they came
    // Stays empty until onExit runs; waitForExit polls it.
    std::optional<int> status;
    QString tail;

    void attach(LineProcess &process)
    {
        process.onLine = [this](const QString &line) {
            lines.append(line);
            events.append(QStringLiteral("line"));
        };
        process.onExit = [this](int code, const QString &errors) {
            status = code;
            tail = errors;
            events.append(QStringLiteral("exit"));
        };
    }
    bool waitForExit(int ms = 10000)
    {
        // qWaitFor keeps the event loop running until the exit is recorded or ms pass, so
        // callbacks can fire while the test waits.
        return QTest::qWaitFor([this] { return status.has_value(); }, ms);
    }
};

class LineProcessTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // The program's own environment stands in for the login shell's.
        QMap<QString, QString> env;
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString &key : own.keys())
            env.insert(key, own.value(key));
        // An extra marker variable, so a test can tell that the child received this map rather
        // than inheriting the process environment.
        env.insert(QStringLiteral("VZ_FROM_SHELL"), QStringLiteral("yes"));
        ShellEnvironment::setForTesting(env);
    }
    void TearDown() override
    {
        for (qint64 group : m_groups) {
            // A group of 0 would make kill(0, ...) signal the test's own process group, so only
            // positive ids are killed.
            if (group > 0)
                ::kill(pid_t(-group), SIGKILL);
        }
        // Clearing the override keeps it from leaking into later tests.
        ShellEnvironment::setForTesting(std::nullopt);
        TempHome::TearDown();
    }

    // A shell script as the child, started and recorded.
    std::unique_ptr<LineProcess> start(const QString &script, Recorder &recorder)
    {
        auto process = std::make_unique<LineProcess>(
            QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script}, home());
        recorder.attach(*process);
        const Result<void> started = process->run();
        EXPECT_TRUE(started.ok()) << started.error().toStdString();
        // Recorded even when the start failed, so teardown can clean up whatever was left behind.
        m_groups.append(process->processId());
        return process;
    }

    QList<qint64> m_groups; // killed after each test, whatever it left behind
};

struct LinesCase
{
    const char *name;
    const char *script;
    QStringList lines;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const LinesCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineSplitting : public LineProcessTest, public ::testing::WithParamInterface<LinesCase>
{
};

TEST_P(LineSplitting, DeliversEachLineBeforeTheExit)
{
    Recorder recorder;
    auto process = start(QString::fromUtf8(GetParam().script), recorder);
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(recorder.lines, GetParam().lines);
    EXPECT_EQ(recorder.events.count(QStringLiteral("exit")), 1);
    // Every line must arrive before the single exit, never after it.
    EXPECT_EQ(recorder.events.last(), QStringLiteral("exit"));
    EXPECT_EQ(*recorder.status, 0);
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Streams,
    LineSplitting,
    ::testing::Values(LinesCase{"TwoInOneChunk", "printf 'a\\nb\\n'", {"a", "b"}},
        LinesCase{"OneOverThreeChunks",
            "printf 'hel'; sleep 0.05; printf 'lo wo'; sleep 0.05; printf 'rld\\n'",
            {"hello world"}},
        LinesCase{"EmptyLinesSkipped", "printf 'a\\n\\n\\nb\\n'", {"a", "b"}},
        LinesCase{"CarriageReturnsKept", "printf 'a\\r\\nb\\n\\r\\n'", {"a\r", "b", "\r"}},
        LinesCase{"InvalidUtf8Dropped",
            "printf 'ok\\n\\377\\376\\n\\343\\201\\nnext\\n'",
            {"ok", "next"}},
        LinesCase{"Japanese", "printf '日本語の行\\n'", {QStringLiteral("日本語の行")}},
        LinesCase{"LastLineWithoutLf", "printf 'a\\nlast'", {"a", "last"}},
        LinesCase{"InvalidLastLineDropped", "printf 'a\\n\\377'", {"a"}},
        LinesCase{"StdoutClosedEarly", "echo a; exec 1>&-; sleep 0.1; echo gone >&2", {"a"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineProcessTest, LinesOfSeveralMegabytesArriveWhole)
{
    Recorder recorder;
    // Writes 5000000 x characters and a newline, then printf repeats "x" once for each of 1, 2 and
    // 3, giving "xxx" with no newline.
    auto process =
        start(QStringLiteral("head -c 5000000 /dev/zero | tr '\\0' x; echo; printf 'x%.0s' 1 2 3"),
            recorder);
    ASSERT_TRUE(recorder.waitForExit(30000));
    ASSERT_EQ(recorder.lines.size(), 2);
    EXPECT_EQ(recorder.lines[0].size(), 5000000);
    EXPECT_EQ(recorder.lines[1], QStringLiteral("xxx"));
}

TEST_F(LineProcessTest, ManyLinesStayInOrderAcrossYieldsAndNestedEventLoops)
{
    Recorder recorder;
    auto process = start(QStringLiteral("seq 1 100000"), recorder);
    // Keeps the recording callback and wraps it, so the wrapper can also spin the event loop.
    const auto record = process->onLine;
    process->onLine = [&](const QString &line) {
        record(line);
        // A callback that spins the event loop (a modal dialog, say) must not reorder lines.
        if (recorder.lines.size() % 1000 == 0)
            QCoreApplication::processEvents();
    };
    ASSERT_TRUE(recorder.waitForExit(60000));
    ASSERT_EQ(recorder.lines.size(), 100000);
    bool inOrder = true;
    for (int i = 0; i < recorder.lines.size() && inOrder; ++i)
        inOrder = recorder.lines[i] == QString::number(i + 1);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(recorder.events.last(), QStringLiteral("exit"));
}

TEST_F(LineProcessTest, ReportsExitCodeOrSignalWithStderrTail)
{
    struct Case
    {
        QString script;
        int status;
        QString tail;
    };
    const QList<Case> cases{
        {QStringLiteral("echo 'エラー: 認証' >&2; exit 3"), 3, QStringLiteral("エラー: 認証\n")},
        {QStringLiteral("kill -9 $$"), SIGKILL, QString()}};
    for (const Case &c : cases) {
        Recorder recorder;
        auto process = start(c.script, recorder);
        ASSERT_TRUE(recorder.waitForExit()) << c.script.toStdString();
        EXPECT_EQ(*recorder.status, c.status) << c.script.toStdString();
        EXPECT_EQ(recorder.tail, c.tail) << c.script.toStdString();
        EXPECT_FALSE(process->isRunning());
    }
}

TEST_F(LineProcessTest, JapaneseStderrKeepsANonEmptyTailOfAtMost600Characters)
{
    // 20000 bytes: one ASCII byte then 6666 three-byte characters and a LF, so trimming the
    // front at a byte count cuts a character in two.
    const QString script = QStringLiteral(
        "printf x >&2; i=0; while [ $i -lt 6666 ]; do printf 'あ'; i=$((i+1)); done >&2;"
        " echo >&2");
    Recorder recorder;
    auto process = start(script, recorder);
    ASSERT_TRUE(recorder.waitForExit(30000));
    // The 20000 bytes exceed the cap. The tail keeps the last 600 characters, 599 あ and the final
    // LF, while the leading x and the cut character fall away.
    EXPECT_EQ(recorder.tail.size(), 600);
    EXPECT_EQ(recorder.tail, QString(599, QChar(u'あ')) + u'\n');
}

TEST(LineProcessTail, CutsAtCharacterBoundaries)
{
    const QByteArray a = QByteArrayLiteral("\xe3\x81\x82");           // あ
    const QByteArray combining = QStringLiteral("か\u3099").toUtf8(); // が as two code points
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString tail;
    };
    const QList<Case> cases{
        {"short text unchanged", "failed\n", QStringLiteral("failed\n")},
        {"split sequence at the front", a.mid(1) + a + "!", QStringLiteral("あ!")},
        {"unfinished sequence at the end", a + a.left(2), QStringLiteral("あ")},
        {"invalid byte inside keeps the rest", "bad \xff byte", QStringLiteral("bad \uFFFD byte")},
        {"combining marks count as one",
            combining.repeated(700),
            QStringLiteral("か\u3099").repeated(600)},
        {"empty", QByteArray(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LineProcess::stderrTail(c.bytes), c.tail) << c.name;
}

TEST_F(LineProcessTest, ExitIsNotHeldBackByAGrandchildHoldingStdout)
{
    Recorder recorder;
    QElapsedTimer clock;
    clock.start();
    // The background sleep inherits stdout and holds it open for 30 seconds. The exit must be
    // reported well before that, with both lines.
    auto process = start(QStringLiteral("echo first; sleep 30 & echo last"), recorder);
    ASSERT_TRUE(recorder.waitForExit(10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(recorder.lines, QStringList({"first", "last"}));
    EXPECT_EQ(*recorder.status, 0);
}

TEST_F(LineProcessTest, TerminateLeavesNoProcessOfTheGroup)
{
    struct Case
    {
        const char *name;
        QString script;
        int status;
    };
    // A background job of a non-interactive shell ignores SIGINT, so the group outlives it.
    const QList<Case> cases{
        {"exits on SIGINT", QStringLiteral("sleep 1000 & echo ready; wait"), SIGINT},
        {"ignores SIGINT", QStringLiteral("trap '' INT; sleep 1000 & echo ready; wait"), SIGTERM},
        {"ignores SIGINT and SIGTERM",
            QStringLiteral("trap '' INT TERM; echo ready; while :; do sleep 0.1; done"),
            SIGKILL},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        auto process = start(c.script, recorder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.lines.isEmpty(); }, 10000)) << c.name;
        // The expected statuses show terminate sending SIGINT first, then SIGTERM, then SIGKILL,
        // each only while the group is still alive.
        process->terminate();
        ASSERT_TRUE(recorder.waitForExit(10000)) << c.name;
        EXPECT_EQ(*recorder.status, c.status) << c.name;
        const qint64 group = process->processId();
        // Waits until no live member of the group remains, including the background sleep that the
        // shell started.
        EXPECT_TRUE(QTest::qWaitFor([group] { return groupGone(group); }, 10000)) << c.name;
        EXPECT_FALSE(process->isRunning());
        process->terminate(); // on an ended child: nothing
    }
}

TEST_F(LineProcessTest, TerminateEscalatesOnlyWhileTheAgentHoldsOut)
{
    struct Case
    {
        const char *scenario;
        int status;
        QStringList signalsSeen;
    };
    // 130 and 143 follow the shell convention of 128 plus SIGINT's 2 and SIGTERM's 15. signalsSeen
    // shows that escalation stops as soon as the agent leaves.
    const QList<Case> cases{{"hang", 130, {"INT"}}, {"stubborn", 143, {"INT", "TERM"}}};
    for (const Case &c : cases) {
        FakeAgent fake(makeDir(QString::fromUtf8(c.scenario)));
        fake.setScenarioFile(
            FakeAgent::scenarioFixture(QStringLiteral("claude"), QString::fromUtf8(c.scenario)));
        // The fake is installed as the shell environment, so the child finds it by the tool name.
        fake.installAsShellEnvironment();
        Recorder recorder;
        LineProcess process(fake.toolPath(QStringLiteral("claude")), {}, home());
        recorder.attach(process);
        ASSERT_TRUE(process.run().ok());
        // A line on stdin prompts the fake to print its first line, the signal that it is running.
        process.write(QStringLiteral("hello"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.lines.isEmpty(); }, 10000))
            << c.scenario;
        process.terminate();
        ASSERT_TRUE(recorder.waitForExit()) << c.scenario;
        EXPECT_EQ(*recorder.status, c.status) << c.scenario;
        QStringList seen;
        for (const QJsonObject &entry : fake.log(QStringLiteral("signal")))
            seen.append(entry.value(QStringLiteral("signal")).toString());
        EXPECT_EQ(seen, c.signalsSeen) << c.scenario;
    }
}

TEST_F(LineProcessTest, DestroyingStopsTheGroupAndSilencesCallbacks)
{
    Recorder recorder;
    // On SIGTERM the child would still print a line and an error before exiting.
    auto process =
        start(QStringLiteral(
                  "trap 'echo late; echo late >&2; exit 1' TERM; sleep 1000 & echo ready; wait"),
            recorder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.lines.isEmpty(); }, 10000));
    const qint64 group = process->processId();
    // Destroying the process stops the group. Neither the late line nor the exit reaches the
    // recorder, although the trap would have produced both.
    process.reset();
    EXPECT_TRUE(QTest::qWaitFor([group] { return groupGone(group); }, 10000));
    EXPECT_EQ(recorder.lines, QStringList{"ready"});
    EXPECT_FALSE(recorder.status);
}

TEST_F(LineProcessTest, CallbackMayDestroyTheProcess)
{
    Recorder recorder;
    std::unique_ptr<LineProcess> process = start(QStringLiteral("printf 'a\\nb\\nc\\n'"), recorder);
    process->onLine = [&](const QString &line) {
        recorder.lines.append(line);
        // Destroys the process from inside its own callback. The lines b and c that were already
        // read must never be delivered.
        process.reset();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !process; }, 10000));
    EXPECT_EQ(recorder.lines, QStringList{"a"});
    // Any delivery that was queued before the destruction would run here.
    QCoreApplication::processEvents(); // a stray queued delivery would run now
    EXPECT_EQ(recorder.lines, QStringList{"a"});
    EXPECT_FALSE(recorder.status);
}

TEST_F(LineProcessTest, WritesLinesAndClosesInput)
{
    Recorder recorder;
    auto process = start(QStringLiteral("cat"), recorder);
    process->write(QStringLiteral("hello"));
    process->write(QStringLiteral("世界"));
    // Closing stdin gives cat end of input, so it writes both lines and exits.
    process->closeInput();
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(recorder.lines, QStringList({"hello", QStringLiteral("世界")}));
    process->write(QStringLiteral("after the end")); // dropped, no crash
    EXPECT_FALSE(process->isRunning());
}

TEST_F(LineProcessTest, WritingToAChildThatNeverReadsOrHasLeftIsHarmless)
{
    Recorder recorder;
    // The shell closes its stdin and never reads, and 4 MiB are written to it. The writes must
    // neither block nor crash, and the exit stays 0.
    auto process = start(QStringLiteral("exec 0<&-; echo up; sleep 0.2"), recorder);
    const QString big(1024 * 1024, QChar(u'x'));
    for (int i = 0; i < 4; ++i)
        process->write(big);
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(*recorder.status, 0);
    EXPECT_EQ(recorder.lines, QStringList{"up"});
}

TEST_F(LineProcessTest, ChildGetsTheShellEnvironmentAndAgentVariables)
{
    Recorder recorder;
    auto process = start(QStringLiteral("env"), recorder);
    ASSERT_TRUE(recorder.waitForExit());
    for (const QString &expected : {QStringLiteral("TERM=dumb"),
             QStringLiteral("NO_COLOR=1"),
             QStringLiteral("VOVEZOZ_AGENT_HOST=") + AppLinks::bundleID(),
             QStringLiteral("VZ_FROM_SHELL=yes")})
        EXPECT_TRUE(recorder.lines.contains(expected)) << expected.toStdString();
}

TEST_F(LineProcessTest, StartFailuresAreReportedWithoutCallbacksOrEndTheRun)
{
    const QString plain = writeFile(QStringLiteral("plain.txt"), "not a program");
    const QString unknownFormat =
        writeFile(QStringLiteral("garbage"), QByteArray("\x01\x02\x03 not a format", 17));
    // Owner execute permission makes the file look runnable, so the failure can only show when
    // exec tries to load it.
    QFile::setPermissions(unknownFormat, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case
    {
        QString executable;
        QString directory;
    };
    // A missing file, a file without execute permission, a directory, and a missing working
    // directory: each must be rejected by run itself.
    for (const Case &c : {Case{path(QStringLiteral("missing")), home()},
             Case{plain, home()},
             Case{home(), home()},
             Case{QStringLiteral("/bin/sh"), path(QStringLiteral("no-such-folder"))}}) {
        Recorder recorder;
        LineProcess process(c.executable, {}, c.directory);
        recorder.attach(process);
        const Result<void> started = process.run();
        EXPECT_FALSE(started.ok()) << c.executable.toStdString();
        EXPECT_FALSE(started.error().isEmpty());
        // Flushes any queued callback, so a late event would be caught by the check that follows.
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.events.isEmpty());
    }

    // The system only finds out at exec time: the run still ends, with the reason as the tail.
    Recorder recorder;
    LineProcess process(unknownFormat, {}, home());
    recorder.attach(process);
    const Result<void> started = process.run();
    // Either outcome is allowed. run may refuse the file, or the run may end with
    // StartFailedStatus and a tail that names the path.
    if (started.ok()) {
        ASSERT_TRUE(recorder.waitForExit());
        EXPECT_EQ(*recorder.status, LineProcess::StartFailedStatus);
        EXPECT_TRUE(recorder.tail.contains(unknownFormat));
    } else {
        EXPECT_FALSE(started.error().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.events.isEmpty());
    }
    EXPECT_FALSE(process.isRunning());
}

} // namespace
