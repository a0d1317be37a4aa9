/*
 * Tests how Workspace handles the life of a session against the shared project store that
 * WorkspaceFixture prepares: adding chats and terminals, selecting into the left split, closing,
 * archiving, revealing, restoring and importing conversations, and marking, starring and renaming.
 * Each test builds projects with the fixture's chat, terminal and addProject helpers and
 * constructs one or more Workspace objects. It then reads persisted results back through stored()
 * and per-window selection through state(). Some tests replace process-wide hooks or the
 * TerminalStore factory and then assert on what those replacements observe.
 */
#include "WorkspaceFixture.h"

#include "agents/catalog/AgentPreferences.h"
#include "agents/model/ChatArchive.h"
#include "panes/TerminalStore.h"

#include <QFile>
#include <QTest>

namespace {

// The empty subclass only gives these tests their own suite name while reusing the fixture's
// helpers and setup.
class WorkspaceSessions : public WorkspaceFixture
{
};

// A live terminal whose destruction is what ends its shell.
class FakeTerminal : public TerminalView
{
public:
    // The flag belongs to the test and must outlive this view, because the destructor writes
    // through the pointer.
    explicit FakeTerminal(bool *ended)
        : m_ended(ended)
    {
    }
    // Setting the flag on destruction lets a test prove that closing a terminal session really
    // deleted the view the store created.
    ~FakeTerminal() override { *m_ended = true; }
    // Input and screen content play no part in these tests, so typing does nothing and the screen
    // reads as empty.
    void type(const QString &) override { }
    QByteArray screenText() const override { return {}; }

private:
    bool *m_ended;
};

// The stored preferences decide the agent and mode of a new chat when the caller names none.
TEST_F(WorkspaceSessions, NewSessionsAreNumberedByKindAndSelected)
{
    AgentPreferences::setLastAgent(AgentKind::Codex);
    AgentPreferences::setLastMode(AgentMode::Plan);
    Session archived = chat("old");
    archived.archived = true;
    const Project p = addProject("a", {chat("first"), archived});
    Workspace w;
    // Starting from column 3 with the left column hidden lets the later checks show that adding a
    // session moves focus to column 2 and reveals the left column again.
    w.setActiveColumn(3);
    w.setShowLeftColumn(false);

    // The project already holds two chats, one of them archived, so this chat is numbered 3:
    // archived chats still count toward the number.
    w.addSession(Session::Kind::Chat, p.id);
    w.addSession(Session::Kind::Terminal, p.id);
    // An explicit title and agent kind override both the generated title and the remembered agent.
    w.addSession(
        Session::Kind::Chat, p.id, QStringLiteral("named"), std::nullopt, AgentKind::Claude);

    const QList<Session> sessions = stored(p.id).sessions;
    // The two seeded sessions plus the three added ones make 5.
    ASSERT_EQ(sessions.size(), 5);
    EXPECT_EQ(sessions[2].title, QStringLiteral("チャット 3"));
    EXPECT_EQ(sessions[2].agent, AgentKind::Codex);
    EXPECT_EQ(sessions[2].mode, AgentMode::Plan);
    EXPECT_TRUE(sessions[2].lastActive.has_value());
    // A terminal gets a fixed, unnumbered title and no agent or mode.
    EXPECT_EQ(sessions[3].title, QStringLiteral("ターミナル"));
    EXPECT_FALSE(sessions[3].agent.has_value());
    EXPECT_FALSE(sessions[3].mode.has_value());
    EXPECT_EQ(sessions[4].title, QStringLiteral("named"));
    EXPECT_EQ(sessions[4].agent, AgentKind::Claude);

    // Each add selects its new session, so the last add wins.
    EXPECT_EQ(w.state(p.id).selectedSession, sessions[4].id);
    EXPECT_EQ(w.activeColumn(), 2);
    EXPECT_TRUE(w.showLeftColumn());

    const QUuid unknown = QUuid::createUuid();
    // An unknown project ID creates no state and leaves the selected project alone.
    w.addSession(Session::Kind::Chat, unknown);
    EXPECT_FALSE(w.states().contains(unknown));
    EXPECT_EQ(w.selectedProjectID(), p.id);

    // addTerminal stores the start command but, unlike addSession, keeps the current selection.
    const std::optional<Session> term =
        w.addTerminal(p.id, QStringLiteral("run"), QStringLiteral("make"));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->startCommand, QStringLiteral("make"));
    EXPECT_EQ(w.state(p.id).selectedSession, sessions[4].id)
        << "a terminal for a tool is not selected";
    // An unknown project gives no session at all.
    EXPECT_FALSE(w.addTerminal(unknown, QStringLiteral("x")).has_value());
}

TEST_F(WorkspaceSessions, SelectingReplacesTheFocusedSplitEntryAndKeepsRecency)
{
    const Session a = chat("A"), b = chat("B"), c = chat("C");
    const Project p = addProject("p", {a, b, c});
    Workspace w;
    int reaps = 0;
    // The hook counts reaper runs, so the test can see when they happen and how many there are.
    Workspace::hooks().runReaper = [&] { ++reaps; };

    // With b in the focused second entry, selecting c replaces that entry. Selecting a, which is
    // already in the split, only moves focus and leaves the entries as they are.
    w.setLeftSplit({{p.id, a.id}, {p.id, b.id}});
    w.selectSession(b.id, p.id);
    w.selectSession(c.id, p.id);
    EXPECT_EQ(w.leftSplit(), (QList<PaneRef>{{p.id, a.id}, {p.id, c.id}}));
    w.selectSession(a.id, p.id);
    EXPECT_EQ(w.leftSplit(), (QList<PaneRef>{{p.id, a.id}, {p.id, c.id}}));

    w.selectSession(c.id, p.id);
    w.selectSession(c.id, p.id);
    // Selecting c twice in a row leaves one c. The list runs from most recent to oldest.
    EXPECT_EQ(w.recentSessions(), (QList<QUuid>{c.id, a.id, b.id}));

    EXPECT_EQ(reaps, 0) << "the reaper runs on a later turn, not inside the call";
    // The five selectSession calls above each schedule one run, repeats included. QTRY_COMPARE
    // spins the event loop until all five have happened.
    QTRY_COMPARE(reaps, 5);

    // With a single-entry split there is no second entry to replace, so selecting b leaves the
    // split untouched.
    w.setLeftSplit({{p.id, a.id}});
    w.selectSession(b.id, p.id);
    EXPECT_EQ(w.leftSplit(), (QList<PaneRef>{{p.id, a.id}}));
}

TEST_F(WorkspaceSessions, ClosingStopsWhatRunsDeletesHistoryAndFixesSelection)
{
    const Session a = chat("A"), t = terminal("T"), c = chat("C");
    const Project p = addProject("p", {a, t, c});
    const Project other = addProject("o", {chat("X")});
    Workspace w;
    live(p, a);
    // The QPointer goes null once the running chat object is destroyed, which the test waits for
    // below.
    const QPointer<ChatSession> running = live(p, c);
    bool shellEnded = false;
    // The factory makes the store's terminal views FakeTerminal objects, so shellEnded reports
    // their destruction.
    TerminalStore::shared()->setFactory([&](const QUuid &, const QString &) -> TerminalView * {
        return new FakeTerminal(&shellEnded);
    });
    ASSERT_TRUE(TerminalStore::shared()->view(t.id, p.path));
    // The test gives both chats a history file and gives c a read position, so that deleting c's
    // data can be checked against a's.
    ChatArchive::save({}, c.id);
    ChatArchive::save({}, a.id);
    ReadPositionStore::shared()->set(ReadPositionStore::Position{QUuid::createUuid(), 1}, c.id);

    // A pairing of the wrong project touches nothing.
    w.closeSession(c.id, other.id);
    EXPECT_TRUE(isLive(c.id));
    EXPECT_TRUE(QFile::exists(ChatArchive::fileFor(c.id)));
    EXPECT_EQ(stored(p.id).sessions.size(), 3);

    // Selecting c first makes the close exercise the selection fix-up.
    w.selectSession(c.id, p.id);
    w.closeSession(c.id, p.id);
    EXPECT_FALSE(isLive(c.id));
    EXPECT_TRUE(isLive(a.id));
    // The chat object goes away on a later event-loop turn rather than inside closeSession, hence
    // the polling wait.
    QTRY_VERIFY(running.isNull());
    EXPECT_FALSE(QFile::exists(ChatArchive::fileFor(c.id)));
    EXPECT_FALSE(ReadPositionStore::shared()->position(c.id).has_value());
    EXPECT_EQ(ids(stored(p.id).sessions), (QList<QUuid>{a.id, t.id}));
    // Once c is removed, the selection falls to t, now the last stored session.
    EXPECT_EQ(w.state(p.id).selectedSession, t.id) << "the new last session";

    // Closing the terminal destroys its view, which sets shellEnded, and the selection moves to a,
    // the only session left.
    w.closeSession(t.id, p.id);
    EXPECT_TRUE(shellEnded);
    EXPECT_FALSE(TerminalStore::shared()->contains(t.id));
    EXPECT_EQ(w.state(p.id).selectedSession, a.id);

    w.closeSession(a.id, p.id);
    EXPECT_FALSE(w.state(p.id).selectedSession.has_value());
    EXPECT_TRUE(QDir(p.path).exists()) << "the project folder is the user's";
    // Clearing the factory keeps the fake from reaching other tests.
    TerminalStore::shared()->setFactory({});
}

TEST_F(WorkspaceSessions, ClosingInOneWindowLeavesAnotherWindowsSelection)
{
    const Session a = chat("A"), b = chat("B");
    const Project p = addProject("p", {a, b});
    Workspace one, two;
    one.selectSession(b.id, p.id);
    two.selectSession(a.id, p.id);
    // Selection is per window: one keeps b. two still names a even though a is no longer stored.
    one.closeSession(a.id, p.id);
    EXPECT_EQ(one.state(p.id).selectedSession, b.id);
    EXPECT_EQ(two.state(p.id).selectedSession, a.id);
}

TEST_F(WorkspaceSessions, ArchivingKeepsHistoryAndBringingBackSelects)
{
    const Session t = terminal("T"), a = chat("A"), b = chat("B");
    const Project p = addProject("p", {t, a, b});
    Workspace w;
    live(p, b);
    ChatArchive::save({}, b.id);

    w.selectSession(b.id, p.id);
    // b is selected when archived, so the selection must move; t comes first in stored order even
    // though it is a terminal.
    w.archiveSession(b.id, p.id);
    EXPECT_FALSE(isLive(b.id));
    EXPECT_TRUE(stored(p.id, b.id).isArchived());
    EXPECT_TRUE(QFile::exists(ChatArchive::fileFor(b.id)));
    EXPECT_EQ(w.state(p.id).selectedSession, t.id) << "first live session in stored order";

    // Bringing b back removes the archived field entirely rather than storing false. It also
    // stamps lastActive and selects b.
    w.unarchiveSession(b.id, p.id);
    const Session back = stored(p.id, b.id);
    EXPECT_FALSE(back.archived.has_value());
    EXPECT_FALSE(back.toJson().contains("archived"));
    EXPECT_TRUE(back.lastActive.has_value());
    EXPECT_EQ(w.state(p.id).selectedSession, b.id);
}

TEST_F(WorkspaceSessions, RevealFollowsConversationsAndStandardizedPaths)
{
    Session linked = chat("linked");
    linked.conversationID = QStringLiteral("conv-1");
    linked.archived = true;
    const Project p = addProject("p", {chat("A"), linked});
    const Project q = addProject("q");
    Workspace w;

    // Reveal finds the archived session by its conversation ID and un-archives it, leaving an
    // explicit false, unlike unarchiveSession.
    EXPECT_TRUE(w.reveal(QStringLiteral("conv-1"), std::nullopt));
    EXPECT_EQ(stored(p.id, linked.id).archived, std::optional<bool>(false));
    EXPECT_EQ(w.state(p.id).selectedSession, linked.id);

    // The path is standardized first, so the trailing sub/.. resolves to q's folder and q becomes
    // selected.
    EXPECT_TRUE(w.reveal(QString(), q.path + QStringLiteral("/sub/..")));
    EXPECT_EQ(w.selectedProjectID(), q.id);
    // An unknown conversation, or a path under no project, reveals nothing and returns false.
    EXPECT_FALSE(w.reveal(QStringLiteral("nothing"), std::nullopt));
    EXPECT_FALSE(w.reveal(std::nullopt, home() + QStringLiteral("/elsewhere")));
}

TEST_F(WorkspaceSessions, RestoreAndImportBuildChatsFromConversations)
{
    AgentPreferences::setLastMode(AgentMode::Auto);
    const Project p = addProject("p");
    Workspace w;

    // A trailing slash makes the path differ from the project's, so nothing is restored.
    w.restoreChat(QStringLiteral("c1"), QStringLiteral("back"), p.path + u'/', false);
    EXPECT_TRUE(stored(p.id).sessions.isEmpty()) << "paths match exactly";
    w.restoreChat(QStringLiteral("c1"), QStringLiteral("back"), p.path, false);
    w.restoreChat(QStringLiteral("c2"), QStringLiteral("fork"), p.path, true);
    const QList<Session> restored = stored(p.id).sessions;
    ASSERT_EQ(restored.size(), 2);
    // forkOnResume is written only when true, so the first restore leaves the key out.
    EXPECT_FALSE(restored[0].toJson().contains("forkOnResume"));
    EXPECT_EQ(restored[0].agent, AgentKind::Claude);
    // The mode comes from the preference set at the top of the test.
    EXPECT_EQ(restored[0].mode, AgentMode::Auto);
    EXPECT_EQ(restored[0].originalConversationID, QStringLiteral("c1"));
    EXPECT_EQ(restored[0].importedFrom, QStringLiteral("戻したチャット"));
    EXPECT_EQ(restored[1].forkOnResume, std::optional<bool>(true));
    // Each restore selects its chat, so the second one is selected at the end.
    EXPECT_EQ(w.state(p.id).selectedSession, restored[1].id);

    const QString newFolder = home() + QStringLiteral("/zed-only");
    // z1 goes into the existing project p. z2 and z3 share a folder no project has, so one new
    // project is created for both of them.
    w.importChats({
        {QStringLiteral("z1"),
            AgentKind::Claude,
            QStringLiteral("one"),
            p.path,
            QStringLiteral("2025-03-04T05:06:07.250Z")},
        {QStringLiteral("z2"),
            AgentKind::Codex,
            QStringLiteral("two"),
            newFolder,
            QStringLiteral("2025-03-04T05:06:07Z")},
        {QStringLiteral("z3"),
            AgentKind::Codex,
            QStringLiteral("three"),
            newFolder,
            QStringLiteral("2025-03-04T07:06:07.5+02:00")},
    });
    const QList<Project> projects = ProjectStore::shared()->projects();
    // The new project is appended after p.
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[1].path, newFolder);
    ASSERT_EQ(projects[1].sessions.size(), 2);
    // The imported chat is appended after p's existing sessions.
    const Session one = projects[0].sessions.last();
    EXPECT_EQ(one.importedFrom, QStringLiteral("これまでのエディタ"));
    EXPECT_EQ(one.forkOnResume, std::optional<bool>(true));
    EXPECT_EQ(one.lastActive, QDateTime::fromString("2025-03-04T05:06:07.250Z", Qt::ISODateWithMs));
    // z2's timestamp has no fractional seconds and is not parsed, so lastActive stays empty.
    EXPECT_FALSE(projects[1].sessions[0].lastActive.has_value()) << "no fractional seconds";
    EXPECT_FALSE(projects[1].sessions[0].forkOnResume.has_value());
    // z3's two-hour offset is converted to UTC, and its half second is kept as 500 ms.
    EXPECT_EQ(projects[1].sessions[1].lastActive,
        QDateTime::fromString("2025-03-04T05:06:07.500Z", Qt::ISODateWithMs));
}

TEST_F(WorkspaceSessions, ImportSelectsAProjectWhenTheWindowHadNone)
{
    Workspace w;
    ASSERT_FALSE(w.selectedProjectID());
    // An empty timestamp does not stop the import. The new project becomes the selection because
    // the window had none.
    w.importChats({{QStringLiteral("z"),
        AgentKind::Codex,
        QStringLiteral("t"),
        home() + QStringLiteral("/z"),
        QString()}});
    ASSERT_EQ(ProjectStore::shared()->projects().size(), 1);
    EXPECT_EQ(w.selectedProjectID(), ProjectStore::shared()->projects().first().id);
}

TEST_F(WorkspaceSessions, LocateAndOpenSessionsSeeOnlyLiveWindows)
{
    const Session a = chat("A"), b = chat("B"), c = chat("C");
    const Project p = addProject("p", {a, b, c});
    // With no live Workspace, even a stored session cannot be located.
    EXPECT_FALSE(Workspace::locate(a.id));
    auto w = std::make_unique<Workspace>();
    {
        Workspace other;
        other.setLeftSplit({{p.id, b.id}, {p.id, c.id}});
        // openSessions unions what every live window shows: w's default selection a, plus b and c
        // from the other window's split.
        EXPECT_EQ(Workspace::openSessions(), (QSet<QUuid>{a.id, b.id, c.id}));
    }
    // Once the other window is destroyed, only w's selection remains.
    EXPECT_EQ(Workspace::openSessions(), QSet<QUuid>{a.id});
    // c is not open in w, yet locate still finds w and c's project.
    const auto found = Workspace::locate(c.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->workspace, w.get());
    EXPECT_EQ(found->project.id, p.id);
    EXPECT_FALSE(Workspace::locate(QUuid::createUuid()));
    w.reset();
    // Destroying the last window empties the live list, so nothing can be located.
    EXPECT_TRUE(Workspace::live().isEmpty());
    EXPECT_FALSE(Workspace::locate(c.id));
}

TEST_F(WorkspaceSessions, MarksFollowReadsStarsAndTitles)
{
    Session unread = chat("U");
    unread.unread = true;
    Session plain = chat("P");
    plain.unread = false;
    const Session s1 = chat("S1"), s2 = chat("S2"), s3 = chat("S3");
    const Project p = addProject("p", {unread, plain, s1, s2, s3});
    Workspace w;

    // Marking a chat read that was already read keeps its explicit false.
    w.markRead(plain.id, p.id);
    EXPECT_EQ(stored(p.id, plain.id).unread, std::optional<bool>(false));
    // Marking a chat read that was flagged unread removes the key entirely.
    w.markRead(unread.id, p.id);
    EXPECT_FALSE(stored(p.id, unread.id).toJson().contains("unread"));
    w.markUnread(plain.id, p.id);
    EXPECT_TRUE(stored(p.id, plain.id).isUnread());

    // Each new star takes an order one below the current lowest, so s1 gets -1 and s2 gets -2.
    w.toggleSessionStar(s1.id, p.id);
    w.toggleSessionStar(s2.id, p.id);
    EXPECT_EQ(stored(p.id, s1.id).starOrder, -1);
    EXPECT_EQ(stored(p.id, s2.id).starOrder, -2);
    // Unstarring removes both star keys.
    w.toggleSessionStar(s2.id, p.id);
    const QJsonObject unstarred = stored(p.id, s2.id).toJson();
    EXPECT_FALSE(unstarred.contains("starred") || unstarred.contains("starOrder"));
    // Starring again recomputes the order: the lowest left is s1's -1, so s2 gets -2 once more.
    w.toggleSessionStar(s2.id, p.id);
    EXPECT_EQ(stored(p.id, s2.id).starOrder, -2);

    // Surrounding whitespace and the newline are trimmed from the new title.
    w.renameSession(s3.id, p.id, QStringLiteral("  新しい名前\n"));
    EXPECT_EQ(stored(p.id, s3.id).title, QStringLiteral("新しい名前"));
    // A title that is only whitespace is ignored, and the old name stays.
    w.renameSession(s3.id, p.id, QStringLiteral(" \n\t"));
    EXPECT_EQ(stored(p.id, s3.id).title, QStringLiteral("新しい名前"));
}

TEST_F(WorkspaceSessions, JustStarredClearsAfterTheLastToggle)
{
    const Session a = chat("A"), b = chat("B");
    const Project p = addProject("p", {a, b});
    Workspace w;
    w.toggleSessionStar(a.id, p.id);
    // The second toggle comes 600 ms after the first and restarts the clear timer.
    QTest::qWait(600);
    w.toggleSessionStar(b.id, p.id);
    EXPECT_EQ(w.justStarred(), b.id);
    // At 1.4 s the first toggle's timer would have expired, so b still being marked shows that the
    // timer was restarted.
    QTest::qWait(800); // past the first toggle's 1.2 s
    EXPECT_EQ(w.justStarred(), b.id);
    QTRY_VERIFY_WITH_TIMEOUT(!w.justStarred().has_value(), 2000);
}

TEST_F(WorkspaceSessions, MovingAStarRenumbersTheStarredChats)
{
    // All four stars start with the same order 10, so the move has to renumber them.
    Session a = chat("A", 1), b = chat("B", 2), c = chat("C", 3), plain = chat("P", 4);
    Session gone = chat("G", 5);
    for (Session *s : {&a, &b, &c, &gone}) {
        s->starred = true;
        s->starOrder = 10;
    }
    gone.archived = true;
    gone.starOrder = 42;
    const Project p = addProject("p", {a, b, c, plain, gone});
    Workspace w;

    // Moving c before a renumbers the unarchived starred chats from 0 in their new order. The
    // archived chat keeps its 42.
    w.moveStarredSession(c.id, a.id, p.id);
    EXPECT_EQ(stored(p.id, c.id).starOrder, 0);
    EXPECT_EQ(stored(p.id, a.id).starOrder, 1);
    EXPECT_EQ(stored(p.id, b.id).starOrder, 2);
    EXPECT_EQ(stored(p.id, gone.id).starOrder, 42);

    // A target without a star puts c last, so a and b move up to 0 and 1.
    w.moveStarredSession(c.id, plain.id, p.id);
    EXPECT_EQ(stored(p.id, c.id).starOrder, 2) << "before a chat without a star: last";
    EXPECT_EQ(stored(p.id, a.id).starOrder, 0);
}

TEST_F(WorkspaceSessions, TouchMarksRepliesNobodySawAsUnread)
{
    const Session a = chat("A"), b = chat("B");
    const Project p = addProject("p", {a, b});
    Workspace w;
    QObject window;
    w.setWindow(&window);
    w.selectSession(a.id, p.id);

    // A touch that is not a reply only stamps lastActive.
    Workspace::touch(a.id, false);
    EXPECT_FALSE(stored(p.id, a.id).isUnread());
    EXPECT_TRUE(stored(p.id, a.id).lastActive.has_value());

    // No applicationActive hook is set yet, so the reply counts as unseen.
    Workspace::touch(a.id, true);
    EXPECT_TRUE(stored(p.id, a.id).isUnread()) << "the application is in the background";

    w.markRead(a.id, p.id);
    bool active = true;
    Workspace::hooks().applicationActive = [&] { return active; };
    // With the application active and a selected in a workspace that has a window, the reply
    // counts as seen.
    Workspace::touch(a.id, true);
    EXPECT_FALSE(stored(p.id, a.id).isUnread());
    // b is selected in no window, so its reply stays unread.
    Workspace::touch(b.id, true);
    EXPECT_TRUE(stored(p.id, b.id).isUnread()) << "shown in no window";

    w.markRead(b.id, p.id);
    // Without a window, this workspace shows nothing, so the reply to a counts as unseen again.
    w.setWindow(nullptr);
    Workspace::touch(a.id, true);
    EXPECT_TRUE(stored(p.id, a.id).isUnread()) << "a workspace without a window shows nothing";
}

} // namespace

namespace {

TEST_F(WorkspaceSessions, ChatActivityReachesTheWorkspaceOnceServicesAreInstalled)
{
    const Session a = chat("A");
    const Project p = addProject("p", {a});
    Workspace w;
    QObject window;
    w.setWindow(&window);
    w.selectSession(a.id, p.id);
    Workspace::hooks().applicationActive = [] { return true; };

    // Installing the services routes ChatStore touches into Workspace.
    Workspace::installServices();
    ChatStore::touch(a.id, true);
    // Clearing the handler right after the touch keeps it from reaching later tests.
    ChatStore::setTouchHandler({});
    EXPECT_FALSE(stored(p.id, a.id).isUnread()) << "the reply was seen in this window";
    EXPECT_TRUE(stored(p.id, a.id).lastActive.has_value());
}

} // namespace
