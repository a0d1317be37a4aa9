/*
 * Launches the built application executable as a separate process in a temporary home, using the
 * offscreen platform, and checks behaviour that only shows across processes. The first test covers
 * a second launch that hands its URL to a hidden first instance, which then paints. The second
 * covers a SIGTERM during a streaming agent reply that must still leave the chat, the project list
 * and the window state on disk. RunningApp::start builds the child's environment, painted()
 * collects standard output looking for the first-paint marker, and terminate() sends SIGTERM and
 * expects a normal exit with code 0. After a child exits, the shared stores are reloaded so this
 * process sees what the child wrote.
 */
#include "agents/model/ChatArchive.h"
#include "app/SingleInstance.h"
#include "platform/Defaults.h"
#include "support/FakeAgent.h"
#include "support/FakeShell.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"
#include "workspace/ProjectStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// Upper bound in milliseconds for every wait on a child here: the socket appearing, the first
// paint, the agent starting and the process exiting.
constexpr int StartMs = 30000;

// The real application in the temporary home, without a display.
class RunningApp : public TempHome
{
protected:
    void start(
        QProcess &process, const QStringList &arguments, const QMap<QString, QString> &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display, and the report variable
        // makes it print first-paint on standard output, which painted() watches for.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VOREZARA_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        // Extra variables are inserted after the defaults, so a test can override any of them,
        // such as SHELL.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(TestUtil::vorezaraExecutable(), arguments);
    }

    // Appends only the output that arrived since the last call, so callers must pass the same
    // buffer every time for earlier output to count.
    static bool painted(QProcess &process, QByteArray &out)
    {
        out += process.readAllStandardOutput();
        return out.contains("first-paint");
    }

    // A normal exit with code 0 means the child caught the signal and shut down through its own
    // path instead of being killed by it.
    void terminate(QProcess &process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, StartMs);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
};

} // namespace

TEST_F(RunningApp, ALaterLaunchHandsOverAndTheHiddenFirstComesForward)
{
    QProcess first;
    start(first, {}, {{QStringLiteral("VOREZARA_START_HIDDEN"), QStringLiteral("1")}});
    // Waiting for the socket file makes sure the second launch finds a holder rather than becoming
    // the first instance itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SingleInstance::socketPath()), StartMs);
    QByteArray out;
    EXPECT_FALSE(painted(first, out)); // hidden: nothing on screen yet

    QProcess second;
    start(second, {QStringLiteral("vorezara://open")});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, StartMs);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAllStandardOutput().contains("first-paint"));

    // The same buffer is reused, so output read by the earlier check is still counted.
    QTRY_VERIFY_WITH_TIMEOUT(painted(first, out), StartMs);
    EXPECT_EQ(first.state(), QProcess::Running);
    terminate(first);
    // The socket file being gone after SIGTERM shows that shutdown removed it, so a later launch
    // will not find a leftover socket.
    EXPECT_FALSE(QFile::exists(SingleInstance::socketPath()));
}

TEST_F(RunningApp, TerminatingWhileAnAgentStreamsSavesTheChatAndTheProjectList)
{
    const QString folder = makeDir(QStringLiteral("work"));
    // Registers the folder as a project and saves it, so the child loads exactly one project from
    // disk when it starts.
    ProjectStore::shared()->reload();
    ProjectStore::shared()->projectFor(folder);
    ProjectStore::shared()->save();

    FakeAgent fake(home());
    // The hang scenario keeps the agent's turn open after a partial reply, so the app is still
    // mid-stream when it is terminated.
    fake.setScenarioFile(QStringLiteral("claude"), FakeAgent::scenarioFixture("claude", "hang"));
    // The child receives this script as SHELL, carrying the fake agent's environment, so the agent
    // it starts is the fake one that records its starts.
    const QString shell = FakeShell::write(home(), FakeShell::Variant::Plain, fake.environment());

    QProcess app;
    start(app,
        {QStringLiteral("--project"),
            folder,
            QStringLiteral("--chat"),
            QStringLiteral("ログを読んで"),
            QStringLiteral("--agent"),
            QStringLiteral("claude")},
        {{QStringLiteral("SHELL"), shell}});
    // Exactly one recorded start confirms that the agent option launched a single agent before the
    // chat file is inspected.
    QTRY_COMPARE_WITH_TIMEOUT(fake.starts(QStringLiteral("claude")).size(), 1, StartMs);

    // The answer is streaming (the agent holds its turn open): the chat has it in memory.
    auto chatFile = [] {
        // The home is fresh, so the first file in the archive folder is this chat; while no file
        // exists yet, an empty path is returned.
        const QStringList files = QDir(ChatArchive::folder()).entryList(QDir::Files);
        return files.isEmpty() ? QString() : ChatArchive::folder() + u'/' + files.first();
    };
    // Polls until the partial reply has reached the archive file, so the signal arrives in the
    // middle of the turn.
    QTRY_VERIFY_WITH_TIMEOUT(TestUtil::readFile(chatFile()).contains("Working on it."), StartMs);
    terminate(app);

    const QByteArray chat = TestUtil::readFile(chatFile());
    EXPECT_TRUE(chat.contains("ログを読んで"));
    EXPECT_TRUE(chat.contains("Working on it."));
    // The agent was told to stop, not left running.
    QTRY_VERIFY_WITH_TIMEOUT(!fake.log(QStringLiteral("exit")).isEmpty()
            || !fake.log(QStringLiteral("signal")).isEmpty(),
        StartMs);

    // Reloads the shared defaults because the child wrote them, which leaves this process's copy
    // out of date.
    Defaults::shared()->reload();
    const QJsonArray projects = Defaults::shared()->value(QStringLiteral("projects.v1")).toArray();
    ASSERT_EQ(projects.size(), 1);
    const QJsonArray sessions = projects[0].toObject().value(QStringLiteral("sessions")).toArray();
    EXPECT_EQ(sessions.size(), 2); // the first chat and the one the option made
    // The main window's layout key shows that window state was saved on termination as well.
    EXPECT_TRUE(Defaults::shared()->contains(QStringLiteral("windowState.main")));
}
