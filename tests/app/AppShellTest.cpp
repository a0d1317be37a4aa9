/*
 * Exercises the application shell inside the test process. It covers registered defaults, the quit
 * questions, one window per project, a hidden start, final saves on termination, close
 * confirmations, link routing, control shortcuts, the single-instance socket and signal delivery.
 * Dialogs are replaced through Workspace::hooks().ask by the Questions recorder, which answers
 * from a scripted list. QuitGuard::services() is filled with lambdas that fake running chats,
 * unsaved files and saving. Tests that set these shared hooks reset them at their end or rely on
 * AppHome's SetUp and TearDown, so one test's fakes do not reach the next.
 */
#include "AppTestKit.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/session/DraftStore.h"
#include "app/ContentView.h"
#include "app/QuitGuard.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/VORezaraApp.h"
#include "app/WindowRoot.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "support/TestUtil.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// Records the questions asked and answers them from a script (button indexes, in order).
struct Questions
{
    QStringList asked;
    // Informative text of each question, kept parallel to asked.
    QStringList informative;
    // Scripted button indexes, consumed front to back.
    QList<int> answers;

    void install()
    {
        // The lambda captures this, so the recorder must outlive anything that may still ask.
        // Installing it again after the app is constructed replaces the dialogs the app sets up.
        Workspace::hooks().ask = [this](const WorkspaceHooks::Question &q) {
            asked.append(q.message);
            informative.append(q.informative);
            // -1 stands for a dismissed dialog: the dismissed row below expects no quit.
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
    }
};

class Shell : public AppHome
{
protected:
    void SetUp() override
    {
        AppHome::SetUp();
        // Settings fixed before each launch: a small text scale and a setup wizard recorded as
        // done.
        Defaults::shared()->setValue(QStringLiteral("textScale"), QStringLiteral("small"));
        Defaults::shared()->setValue(QStringLiteral("setupWizardDone"), true);
    }
};

} // namespace

TEST_F(TempHome, SettingDefaultsAreDeclaredWithoutWritingAnything)
{
    // Registration declares fallbacks only, so each lookup below returns its declared value while
    // keys() stays empty, proving nothing was written to the store.
    VORezaraApp::registerDefaults();
    Defaults *d = Defaults::shared();
    EXPECT_TRUE(d->boolValue(QStringLiteral("suggestNext")));
    // The explicit true fallback loses to the registered false, so registered defaults take
    // precedence over the caller's fallback.
    EXPECT_FALSE(d->boolValue(QStringLiteral("splitVertical"), true));
    const QList<std::pair<const char *, const char *>> strings = {{"suggestModel", "sonnet"},
        {"switchOrder", "list"},
        {"switcherOrder", "recent"},
        {"textScale", "small"},
        {"linkTarget", "auto"},
        {"appearanceMode", "dark"},
        {"projectOrder", "recent"}};
    for (const auto &[key, value] : strings)
        EXPECT_EQ(d->stringValue(QString::fromLatin1(key)), QString::fromLatin1(value)) << key;
    EXPECT_TRUE(d->keys().isEmpty());
}

TEST(QuitQuestions, AskWhatTheStateCallsForAndCancelClearsTheConfirmation)
{
    // One row per quit situation: whether quitting was already confirmed, whether a chat is
    // running, the unsaved file names, whether saving succeeds, the scripted answers, the
    // questions expected in order and the expected result.
    struct Case
    {
        const char *name;
        bool confirmed;
        bool running;
        QStringList unsaved;
        bool saveWorks;
        QList<int> answers;
        QStringList expectedAsked;
        bool expectedQuit;
    };
    const QString confirm = QStringLiteral("VO REZARA を終了しますか？");
    const QString busy = QStringLiteral("AIが作業中です");
    const QString unsaved = QStringLiteral("保存していないファイルがあります");
    const QStringList two = {QStringLiteral("a.txt"), QStringLiteral("b.md")};
    // Rows to trace: once confirmed, the plain question is skipped; a running chat asks the busy
    // question instead; unsaved files add their own question after it. For example, 'busy then
    // unsaved' answers 0, then 2, and quits, while 'save fails' answers 0, saving returns false
    // and the app stays.
    const Case cases[] = {
        {"plain quit", false, false, {}, true, {0}, {confirm}, true},
        {"cancelled", false, false, {}, true, {1}, {confirm}, false},
        {"dismissed", false, false, {}, true, {}, {confirm}, false},
        {"already confirmed", true, false, {}, true, {}, {}, true},
        {"busy only", false, true, {}, true, {0}, {busy}, true},
        {"busy cancelled", true, true, {}, true, {1}, {busy}, false},
        {"busy then unsaved", false, true, two, true, {0, 2}, {busy, unsaved}, true},
        {"save and quit", true, false, two, true, {0}, {unsaved}, true},
        {"save fails", true, false, two, false, {0}, {unsaved}, false},
        {"unsaved cancelled", true, false, two, true, {1}, {unsaved}, false},
    };
    for (const Case &c : cases) {
        Questions q;
        q.answers = c.answers;
        q.install();
        int saves = 0;
        // The saveAll lambda captures this row's saves counter by reference, so the services are
        // cleared and refilled on every row.
        QuitGuard::services() = {};
        QuitGuard::services().anyChatRunning = [&c] { return c.running; };
        QuitGuard::services().unsavedNames = [&c] { return c.unsaved; };
        QuitGuard::services().saveAll = [&c, &saves] {
            ++saves;
            return c.saveWorks;
        };
        QuitGuard::setConfirmed(c.confirmed);
        EXPECT_EQ(QuitGuard::shouldTerminate(), c.expectedQuit) << c.name;
        EXPECT_EQ(q.asked, c.expectedAsked) << c.name;
        // Any refusal must also clear the confirmation, so a later quit asks again.
        if (!c.expectedQuit) {
            EXPECT_FALSE(QuitGuard::confirmed()) << c.name;
        }
        // The unsaved question lists the file names joined by the ideographic comma, in the order
        // given.
        if (q.asked.contains(unsaved)) {
            EXPECT_EQ(q.informative.last(), QStringLiteral("a.txt、b.md")) << c.name;
        }
        // Only rows whose single question is the unsaved one, answered with 0, check the count:
        // saving happens exactly once.
        if (c.expectedAsked == QStringList{unsaved} && c.answers == QList<int>{0}) {
            EXPECT_EQ(saves, 1) << c.name;
        }
    }
    // This plain TEST has no fixture teardown, so the shared hooks and the confirmation are reset
    // here by hand.
    Workspace::hooks() = {};
    QuitGuard::services() = {};
    QuitGuard::setConfirmed(false);
}

TEST(QuitQuestions, HostModeAddsItsWarningToTheConfirmation)
{
    Questions q;
    q.answers = {1};
    q.install();
    // With host mode reported, the confirmation's informative text gains a warning that starts on
    // a new line, and answer 1 still makes ask() return false.
    QuitGuard::services().hostMode = [] { return true; };
    EXPECT_FALSE(QuitGuard::ask());
    EXPECT_TRUE(
        q.informative.value(0).contains(QStringLiteral("\nこの Mac は親機（サーバー）なので")));
    Workspace::hooks() = {};
    QuitGuard::services() = {};
}

TEST_F(Shell, WindowsAreKeyedByProjectAndANewWindowReusesAKnownFolder)
{
    const QString folder = makeDir(QStringLiteral("alpha"));
    const QUuid id = ProjectStore::shared()->projectFor(folder);
    VORezaraApp app;
    app.launch();
    WindowRoot *main = app.windows().value(0);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->focus());
    EXPECT_EQ(main->minimumHeight(), 600);

    WindowRoot *project = app.openWindow(id);
    EXPECT_NE(project, main);
    EXPECT_EQ(project->workspace().selectedProjectID(), id);
    // A second openWindow for a known id returns the same window, so the count stays at two.
    EXPECT_EQ(app.openWindow(id), project);
    EXPECT_EQ(app.windows().size(), 2);

    // The folder panel picks a folder that is already a project: no new project.
    Workspace::hooks().chooseFolders = [folder](const QString &prompt, const QString &) {
        EXPECT_EQ(prompt, QStringLiteral("新しいウインドウで開く"));
        return QStringList{folder};
    };
    // The chosen folder already belongs to id, whose window exists, so neither windows nor
    // projects grow.
    app.newWindowFromFolder();
    EXPECT_EQ(app.windows().size(), 2);
    EXPECT_EQ(ProjectStore::shared()->projects().size(), 1);

    const QString other = makeDir(QStringLiteral("beta"));
    Workspace::hooks().chooseFolders = [other](const QString &, const QString &) {
        return QStringList{other};
    };
    // An unknown folder makes a second project and a third window.
    app.newWindowFromFolder();
    EXPECT_EQ(app.windows().size(), 3);
    EXPECT_EQ(ProjectStore::shared()->projects().size(), 2);
}

TEST_F(Shell, AHiddenStartStaysHiddenUntilTheApplicationIsOpenedAgain)
{
    // Set only around launch() and unset right after, so it cannot reach later tests in this
    // process.
    qputenv("VOREZARA_START_HIDDEN", "1");
    VORezaraApp app;
    app.launch();
    qunsetenv("VOREZARA_START_HIDDEN");
    ASSERT_TRUE(app.delegate().startedHidden());
    WindowRoot *main = app.windows().value(0);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->isVisible());

    // An empty request stands for the application being opened again and shows the hidden window.
    app.handleRequest({});
    EXPECT_TRUE(main->isVisible());
    // The late hiding checks leave an opened application alone.
    QTest::qWait(AppDelegate::HideCheckMs[2] + 100);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(Shell, TheFinalSavesStoreEveryLayoutTheProjectsAndDraftsAndCloseTheApprovalSocket)
{
    const QUuid id = addProject(QStringLiteral("alpha"));
    ApprovalServer::shared()->start();
    const QString socket = ApprovalServer::shared()->path();
    ASSERT_TRUE(QFile::exists(socket));
    {
        VORezaraApp app;
        app.launch();
        WindowRoot *second = app.openWindow(id);
        second->workspace().setShowFiles(false);
        app.windows().value(0)->workspace().setShowProjects(false);
        const QUuid chat = ProjectStore::shared()->projects().value(0).sessions.value(0).id;
        DraftStore::shared()->set(QStringLiteral("まだ送っていない"), chat);

        QSignalSpy terminating(&app.delegate(), &AppDelegate::terminating);
        app.delegate().terminate();
        EXPECT_EQ(terminating.size(), 1);
        // terminate() emits terminating exactly once and runs the final saves synchronously,
        // before returning.
        EXPECT_TRUE(app.delegate().finalSavesDone());
    }
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_FALSE(ApprovalServer::shared()->isListening());

    Defaults::shared()->reload();
    const QJsonObject main = Defaults::shared()->objectValue(QStringLiteral("windowState.main"));
    EXPECT_EQ(main.value(QStringLiteral("showProjects")), QJsonValue(false));
    // Per-project window state uses the id without braces and in upper case after the windowState.
    // prefix.
    const QString key =
        QStringLiteral("windowState.") + id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(
        Defaults::shared()->objectValue(key).value(QStringLiteral("showFiles")), QJsonValue(false));
    EXPECT_TRUE(Defaults::shared()->contains(QStringLiteral("projects.v1")));
    DraftStore::shared()->reload();
    // Drafts end up under chatDrafts in the defaults file.
    EXPECT_FALSE(Defaults::shared()->objectValue(QStringLiteral("chatDrafts")).isEmpty());
}

TEST_F(Shell, ClosingAsksAboutTheWindowOrAboutQuittingOnTheLastOne)
{
    Questions q;
    q.install();
    VORezaraApp app;
    q.install(); // the application installs its own dialogs; the test answers instead
    app.launch();
    const QUuid id = addProject(QStringLiteral("alpha"));
    app.openWindow(id);
    ASSERT_EQ(app.windows().size(), 2);

    // Answer 1 keeps the window; answer 0 closes it, and because that close is deferred,
    // QTRY_COMPARE is used.
    q.answers = {1};
    app.delegate().closeWindowAsking();
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("このウインドウを閉じますか？")});
    EXPECT_EQ(app.windows().size(), 2);
    q.answers = {0};
    app.delegate().closeWindowAsking();
    QTRY_COMPARE(app.windows().size(), 1);

    // The last window: the quit question, asked once even though quitting asks again.
    q.asked.clear();
    q.answers = {1};
    app.delegate().closeWindowAsking();
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("VO REZARA を終了しますか？")});
    // Refusing the quit runs no final saves.
    EXPECT_FALSE(app.delegate().finalSavesDone());
    q.asked.clear();
    q.answers = {0};
    app.delegate().closeWindowAsking();
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("VO REZARA を終了しますか？")});
    // Answer 0 on the last window quits, and the final saves have run.
    EXPECT_TRUE(app.delegate().finalSavesDone());
}

TEST_F(Shell, TheLastWindowsCloseButtonAsksAndStayingKeepsTheWindow)
{
    Questions q;
    VORezaraApp app;
    q.install();
    app.launch();
    WindowRoot *main = app.windows().value(0);
    q.answers = {1};
    // close() returns false because the question was refused, and the window stays shown.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(q.asked.size(), 1);
}

TEST_F(Shell, ALinkNoticeIsHandledByTheWindowInFrontOnly)
{
    VORezaraApp app;
    QList<QUrl> external;
    Workspace::hooks().openExternally = [&external](const QUrl &url) { external.append(url); };
    app.launch();
    app.openWindow(addProject(QStringLiteral("alpha")));
    ASSERT_EQ(app.windows().size(), 2);
    // Two windows are open, yet the notice is handled once, so the external opener records a
    // single URL.
    emit AppEvents::shared()->openInBrowser(
        QUrl(QStringLiteral("https://example.com")), false, false);
    EXPECT_EQ(external.size(), 1);
}

TEST_F(Shell, ControlShortcutsYieldToAViewThatKeepsItsControlKeys)
{
    VORezaraApp app;
    app.launch();
    WindowRoot *main = app.windows().value(0);
    QApplication::setActiveWindow(main);
    QVERIFY(QTest::qWaitForWindowActive(main));
    Workspace &ws = main->workspace();

    auto *field = new QLineEdit(main->content());
    field->show();
    field->setFocus();
    // Ctrl+B in an ordinary field reaches the window shortcut, which hides the projects panel.
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(ws.showProjects());

    // With the property set, the field keeps Ctrl+B; showProjects staying false shows the shortcut
    // did not toggle the panel back.
    field->setProperty("vorezaraKeepsControlKeys", true);
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(ws.showProjects());
}

TEST_F(TempHome, ALaterLaunchHandsItsArgumentsToTheRunningInstanceAndExits)
{
    SingleInstance first;
    ASSERT_TRUE(first.acquire());
    // A mode masked with 077 giving 0 means group and others have no permission bits on the
    // runtime folder.
    EXPECT_EQ(TestUtil::mode(Paths::runtime()) & 077, 0);
    SingleInstance second;
    EXPECT_FALSE(second.acquire()); // a live holder keeps the lock

    QSignalSpy requested(&first, &SingleInstance::requested);
    QProcess later;
    // A real child launch must find the lock held and deliver its argument list through the
    // socket, which arrives here as the requested signal.
    later.start(TestUtil::vorezaraExecutable(), {QStringLiteral("vorezara://chat?x=1")});
    ASSERT_TRUE(requested.wait(20000));
    EXPECT_EQ(requested.value(0).value(0).toStringList(),
        QStringList{QStringLiteral("vorezara://chat?x=1")});
    QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 20000);
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    // It read nothing of the user's and wrote nothing.
    EXPECT_FALSE(QFile::exists(Defaults::shared()->filePath()));

    // A request that is not ours is answered and dropped.
    QLocalSocket peer;
    peer.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(peer.waitForConnected(5000));
    // Arguments that are not strings are answered with bad and emit no request, so the count stays
    // at one.
    peer.write("{\"arguments\": [1]}\n");
    QTRY_VERIFY(peer.canReadLine());
    EXPECT_EQ(peer.readLine().trimmed(), "bad");
    EXPECT_EQ(requested.size(), 1);
}

TEST_F(TempHome, ASocketLeftByADeadInstanceIsTakenOver)
{
    // A leftover file at the socket path with no live holder does not block acquire(); the new
    // instance replaces it and accepts connections.
    writeFile(QStringLiteral("run/vorezara.instance"), "left over");
    SingleInstance instance;
    ASSERT_TRUE(instance.acquire());
    QLocalSocket peer;
    peer.connectToServer(SingleInstance::socketPath());
    EXPECT_TRUE(peer.waitForConnected(5000));
}

TEST(QuitSignalsTest, TerminationSignalsArriveOnTheEventLoop)
{
    QuitSignals quitSignals;
    QSignalSpy received(&quitSignals, &QuitSignals::received);
    // Each signal raised in this process must arrive on the event loop as one received emission
    // carrying its number.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(number);
        ASSERT_TRUE(received.wait(10000)) << number;
        EXPECT_EQ(received.takeFirst().value(0).toInt(), number);
    }
}
