/*
 * Tests Workspace's window-level state: the Defaults key its saved record uses, what construction
 * selects for each project, which split entries count as shown, and delayed saving. It also covers
 * the JSON form of saved tabs and how restoring drops or clamps entries that no longer fit, and
 * ends with a full round trip through destruction and reconstruction. savedRecord reads the saved
 * record back, and file writes a fixture file and wraps it as a file pane. Restore tests write
 * records into Defaults or the project store before constructing a Workspace.
 */
#include "WorkspaceFixture.h"

#include "panes/DocumentStore.h"
#include "platform/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

class WorkspaceController : public WorkspaceFixture
{
protected:
    // The default key is the one an unfocused window at an ordinary executable path uses.
    QJsonObject savedRecord(const QString &key = QStringLiteral("windowState.main")) const
    {
        return Defaults::shared()->value(key).toObject();
    }
    // The file is written under files/ with its own name as its contents.
    Pane file(const QString &name)
    {
        return Pane::file(QUrl::fromLocalFile(writeFile("files/" + name, name.toUtf8())));
    }
};

TEST_F(WorkspaceController, StateKeysNameTheWindowAndTheBenchmarkCopy)
{
    const QUuid id("{0b8f7c1e-2d3a-4b5c-8d9e-0f1a2b3c4d5e}");
    const struct
    {
        std::optional<QUuid> focus;
        const char *executable;
        const char *key;
    } cases[] = {
        {std::nullopt, "/opt/vorezara/vorezara", "windowState.main"},
        {id, "/opt/vorezara/vorezara", "windowState.0B8F7C1E-2D3A-4B5C-8D9E-0F1A2B3C4D5E"},
        {std::nullopt, "/src/vorezara/build/bench/src/vorezara", "bench.windowState.main"},
        {id, "/x/build/bench/vorezara", "bench.windowState.0B8F7C1E-2D3A-4B5C-8D9E-0F1A2B3C4D5E"},
        {std::nullopt, "/x/.build/bench/App/vorezara", "bench.windowState.main"},
        {std::nullopt, "/x/build/run/src/vorezara", "windowState.main"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Workspace::stateKeyFor(c.focus, c.executable), QString(c.key));
}

TEST_F(WorkspaceController, ConstructionSelectsAndSeedsEveryProject)
{
    {
        // With no projects stored, a window selects nothing and holds no state.
        Workspace empty;
        EXPECT_FALSE(empty.selectedProjectID());
        EXPECT_TRUE(empty.states().isEmpty());
        EXPECT_FALSE(empty.focusedPane());
        EXPECT_FALSE(empty.selectedProject());
        EXPECT_TRUE(empty.leftPanes().isEmpty());
    }
    Session archived = chat("gone");
    archived.archived = true;
    const Project p = addProject("p", {chat("old", 60), terminal("T"), chat("new", 1)});
    const Project q = addProject("q", {archived});
    const QUuid unknown = QUuid::createUuid();
    // A focus ID that names no project still gives the window its own key, and the first project
    // is selected.
    Workspace w(unknown);
    EXPECT_EQ(w.selectedProjectID(), p.id);
    EXPECT_TRUE(w.stateKey().endsWith(Json::uuidString(unknown)));
    // The terminal is passed over, and the third session, the chat built with 1, is chosen over
    // the one built with 60.
    EXPECT_EQ(w.state(p.id).selectedSession, p.sessions[2].id) << "the newest chat";
    EXPECT_TRUE(w.states().contains(q.id));
    // q's only session is archived, so q gets a state but no selection.
    EXPECT_FALSE(w.state(q.id).selectedSession.has_value());

    Workspace focused(q.id);
    EXPECT_EQ(focused.selectedProjectID(), q.id);
    const QUuid later = QUuid::createUuid();
    // Asking about an unknown project returns a default state without adding it.
    EXPECT_EQ(focused.state(later), ProjectState());
    EXPECT_FALSE(focused.states().contains(later)) << "reading never creates a state";
}

TEST_F(WorkspaceController, LeftPanesShowOnlyLiveSplitEntries)
{
    const Session a = chat("A"), b = chat("B"), c = chat("C");
    const Project p = addProject("p", {a, b, c});
    const Project q = addProject("q", {chat("Q")});
    Workspace w;
    w.selectSession(a.id, p.id);
    w.setLeftSplit({{p.id, a.id}, {p.id, b.id}, {p.id, c.id}});
    EXPECT_EQ(w.leftPanes().size(), 3);
    EXPECT_EQ(w.panes(p.id), (QList<QUuid>{a.id, b.id, c.id}));

    // Archived sessions drop out of leftPanes and panes, while the stored split stays untouched.
    w.archiveSession(b.id, p.id);
    w.archiveSession(c.id, p.id);
    EXPECT_EQ(w.leftSplit().size(), 3) << "the split keeps its entries until rewritten";
    EXPECT_EQ(w.leftPanes(), QList<PaneRef>{(PaneRef{p.id, a.id})});
    EXPECT_EQ(w.panes(p.id), QList<QUuid>{a.id});
    EXPECT_TRUE(w.panes(q.id).isEmpty());

    // A right split set directly is returned as it is, even with one pane; the restore path in a
    // later test drops that case.
    ProjectState single;
    single.panes = {file("x")};
    single.selectedPane = single.panes[0];
    single.rightSplit = single.panes;
    w.setState(q.id, single);
    EXPECT_EQ(w.rightPanes(q.id), single.panes);
}

TEST_F(WorkspaceController, ChangesAreSavedOnceAfterTheLastOne)
{
    const Project p = addProject("p", {chat("A")});
    auto w = std::make_unique<Workspace>();
    // The constructor's own restore does not mark the window as needing a save.
    EXPECT_FALSE(w->savePending()) << "what construction restored is not written back";
    QSignalSpy saved(w.get(), &Workspace::windowStateSaved);

    w->setRightTab(2);
    // The second change comes a second after the first and restarts the delay, so no save has
    // happened yet.
    QTest::qWait(1000);
    w->setShowFiles(false);
    EXPECT_EQ(saved.count(), 0);
    ASSERT_TRUE(saved.wait(10000));
    // The two changes produce exactly one save.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(savedRecord().value("rightTab").toInt(), 2);
    EXPECT_FALSE(savedRecord().value("showFiles").toBool());

    // A change of the model made elsewhere saves this window's layout too.
    addProject("q");
    // A change to the store made outside this window also schedules this window's save.
    EXPECT_TRUE(w->savePending());
    ASSERT_TRUE(saved.wait(10000));

    // Closing the window within the delay keeps its last change.
    w->setRightTab(4);
    // Destroying the window writes the pending change at once.
    w.reset();
    EXPECT_EQ(savedRecord().value("rightTab").toInt(), 4);
    // p exists only so the store holds a project.
    Q_UNUSED(p)
}

TEST_F(WorkspaceController, SavedTabsAreFilesAndPagesByIndex)
{
    const Project p = addProject("p", {chat("A")});
    const Pane a = file("a.txt"), c = file("c.txt");
    const Pane d = Pane::diff({p.path, "d", "tree", {}});
    const QUuid page = QUuid::createUuid(), asleep = QUuid::createUuid(),
                blank = QUuid::createUuid();
    // The test creates one browser with an address, one with an address that is then put to sleep,
    // and one that never loads.
    BrowserStore::shared()->model(page)->go("https://example.com/b");
    BrowserStore::shared()->model(asleep)->go("https://example.com/s");
    BrowserStore::shared()->sleep(asleep);
    BrowserStore::shared()->model(blank);
    {
        Workspace w;
        ProjectState s;
        // Six tabs are given. The diff and the blank browser are not saved, leaving a, page,
        // asleep and c.
        s.panes = {a, d, Pane::browser(page), Pane::browser(blank), Pane::browser(asleep), c};
        s.selectedPane = Pane::browser(page);
        s.rightSplit = {c, a};
        w.setState(p.id, s);
        w.saveWindowState();
    }
    const QJsonObject project =
        savedRecord().value("projects").toObject().value(Json::uuidString(p.id)).toObject();
    const QJsonArray panes = project.value("panes").toArray();
    ASSERT_EQ(panes.size(), 4);
    EXPECT_EQ(panes[0].toObject().value("file").toObject().value("_0").toString(),
        a.fileUrl()->toLocalFile());
    EXPECT_EQ(panes[1].toObject().value("browser").toObject().value("_0").toString(),
        "https://example.com/b");
    EXPECT_EQ(panes[2].toObject().value("browser").toObject().value("_0").toString(),
        "https://example.com/s");
    // Index 1 is page among the four saved tabs.
    EXPECT_EQ(project.value("selectedPane").toInt(), 1);
    // Split entries are saved as tab indices in tab order, so {c, a} becomes [0, 3].
    EXPECT_EQ(project.value("rightSplit").toArray(), (QJsonArray{0, 3}));
    EXPECT_EQ(project.value("split").toArray(), QJsonArray());

    Workspace restored;
    const ProjectState s = restored.state(p.id);
    // The sleeping browser is in neither the front tab nor the split, so restoring leaves it out.
    ASSERT_EQ(s.panes.size(), 3) << "only the tab in front and the split come back";
    EXPECT_EQ(s.panes[0], a);
    ASSERT_TRUE(s.panes[1].browserID());
    // The browser comes back under a fresh ID but with the saved address.
    EXPECT_NE(*s.panes[1].browserID(), page) << "a new browser tab";
    EXPECT_EQ(BrowserStore::shared()->address(*s.panes[1].browserID()), "https://example.com/b");
    EXPECT_EQ(s.panes[2], c);
    EXPECT_EQ(s.selectedPane, s.panes[1]);
    // The split returns in tab order, a before c.
    EXPECT_EQ(s.rightSplit, (QList<Pane>{a, c}));
}

TEST_F(WorkspaceController, RestoringDropsWhatIsGoneAndClampsTheRest)
{
    Session archived = chat("gone");
    archived.archived = true;
    // The test saves a removed project as the selection, an archived chat as the selected session,
    // and panes that no longer resolve.
    const Project p = addProject("p", {chat("A", 1), archived, chat("B", 5)});
    const Project removed = addProject("r", {chat("R")});
    const QString folderAsFile = makeDir("a-folder");
    const QString deleted = writeFile("files/deleted.txt", "x");
    const QString kept = writeFile("files/kept.txt", "x");
    QFile::remove(deleted);

    QJsonObject saved{
        {"selectedProject", Json::uuidString(removed.id)},
        {"showProjects", false},
        {"showFiles", true},
        {"showLeftColumn", false},
        {"showRightColumn", false},
        {"rightTab", 9},
        {"collapsed", QJsonArray{Json::uuidString(removed.id), Json::uuidString(p.id)}},
        {"projects",
            QJsonObject{{Json::uuidString(p.id),
                QJsonObject{{"selectedSession", Json::uuidString(archived.id)},
                    {"split",
                        QJsonArray{Json::uuidString(p.sessions[0].id),
                            Json::uuidString(p.sessions[2].id)}},
                    {"panes",
                        QJsonArray{QJsonObject{{"file", QJsonObject{{"_0", folderAsFile}}}},
                            QJsonObject{{"file", QJsonObject{{"_0", deleted}}}},
                            QJsonObject{{"file", QJsonObject{{"_0", kept}}}},
                            QJsonObject{{"file", QJsonObject{{"_0", "kept.txt"}}}}}},
                    {"rightSplit", QJsonArray{0, 1, 2, 3}}}}}},
    };
    // The relative path names a real file from the current folder, and still stays out.
    const QString cwd = QDir::currentPath();
    // The relative pane path resolves to the kept file from this folder. The guard restores the
    // old folder when the scope ends, even if an assertion returns early.
    QDir::setCurrent(QFileInfo(kept).path());
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
    Defaults::shared()->setValue("windowState.main", saved);
    // Dropping the last project makes the record's selection and one collapsed entry point at a
    // project that is gone.
    QList<Project> list = ProjectStore::shared()->projects();
    list.removeLast();
    ProjectStore::shared()->setProjects(list);

    Workspace w;
    // The removed project falls back to the first project left.
    EXPECT_EQ(w.selectedProjectID(), p.id);
    EXPECT_FALSE(w.showProjects());
    // A saved false for showLeftColumn is overridden.
    EXPECT_TRUE(w.showLeftColumn()) << "one main column always shows";
    EXPECT_FALSE(w.showRightColumn());
    // The saved rightTab of 9 is clamped to the last tab.
    EXPECT_EQ(w.rightTab(), Workspace::RightTabCount - 1);
    EXPECT_EQ(w.collapsed(), QSet<QUuid>{p.id});
    const ProjectState s = w.state(p.id);
    // The archived selection falls back to p's first session.
    EXPECT_EQ(s.selectedSession, p.sessions[0].id) << "an archived chat is not restored";
    // The folder, the deleted file and the relative path are dropped, leaving only the kept file.
    EXPECT_EQ(s.panes, QList<Pane>{Pane::file(QUrl::fromLocalFile(kept))});
    EXPECT_EQ(s.selectedPane, s.panes[0]);
    EXPECT_TRUE(s.rightSplit.isEmpty()) << "a split that shrank to one pane is dropped";
    // The per-project split of the older record is moved into the window's left split.
    EXPECT_EQ(w.leftSplit(), (QList<PaneRef>{{p.id, p.sessions[0].id}, {p.id, p.sessions[2].id}}))
        << "an older record's per-project split";
}

TEST_F(WorkspaceController, UnreadableRecordsLeaveTheNewWindowAsItIs)
{
    const Project p = addProject("p", {chat("A")});
    // The records are not an object, lack fields, hold a collapsed entry that is not an ID, or
    // hold a pane with both file and browser keys. Each is rejected as a whole, so even its
    // showProjects false is not applied.
    const QJsonValue records[] = {
        QJsonValue("not an object"),
        QJsonObject{{"showProjects", false}},
        QJsonObject{{"showProjects", false},
            {"showFiles", true},
            {"showLeftColumn", true},
            {"showRightColumn", true},
            {"rightTab", 1},
            {"collapsed", QJsonArray{"nope"}},
            {"projects", QJsonObject()}},
        QJsonObject{{"showProjects", false},
            {"showFiles", true},
            {"showLeftColumn", true},
            {"showRightColumn", true},
            {"rightTab", 1},
            {"collapsed", QJsonArray()},
            {"projects",
                QJsonObject{{Json::uuidString(p.id),
                    QJsonObject{{"split", QJsonArray()},
                        {"panes",
                            QJsonArray{QJsonObject{{"file", QJsonObject{{"_0", "/a"}}},
                                {"browser", QJsonObject{{"_0", "x"}}}}}}}}}}},
    };
    for (const QJsonValue &record : records) {
        Defaults::shared()->setValue("windowState.main", record);
        Workspace w;
        EXPECT_TRUE(w.showProjects());
        EXPECT_EQ(w.rightTab(), 0);
        EXPECT_EQ(w.state(p.id).selectedSession, p.sessions[0].id);
    }
}

// The whole day of one window, then the same window opened again over the stored settings.
TEST_F(WorkspaceController, AWindowComesBackAsItWasLeft)
{
    const QString webFolder = makeDir("work/web");
    const QString apiFolder = makeDir("work/api");
    const QString readme = writeFile("work/web/README.md", "# web");
    const QString main = writeFile("work/web/main.cpp", "int main() {}");
    int beeps = 0;
    // Counting beeps shows whether any action had nothing to act on.
    Workspace::hooks().beep = [&] { ++beeps; };

    auto w = std::make_unique<Workspace>();
    // Each added project goes to the front, so api sits at index 0 and is selected.
    w->addProject(webFolder);
    w->addProject(apiFolder);
    const QUuid web = ProjectStore::shared()->projects()[1].id;
    const QUuid api = ProjectStore::shared()->projects()[0].id;
    EXPECT_EQ(w->selectedProjectID(), api);

    // After addProject, web holds one session; this chat is numbered 2, and the terminal makes 3.
    w->addSession(Session::Kind::Chat, web);
    const std::optional<Session> shell =
        w->addTerminal(web, QStringLiteral("ビルド"), QStringLiteral("make"));
    ASSERT_TRUE(shell);
    const QList<Session> webSessions = stored(web).sessions;
    ASSERT_EQ(webSessions.size(), 3);
    const QUuid firstChat = webSessions[0].id, secondChat = webSessions[1].id;
    EXPECT_EQ(webSessions[1].title, QStringLiteral("チャット 2"));

    w->selectSession(firstChat, web);
    // Archiving the selected chat moves the selection to the next live chat, and bringing it back
    // selects it again.
    w->archiveSession(firstChat, web);
    EXPECT_EQ(w->state(web).selectedSession, secondChat);
    w->unarchiveSession(firstChat, web);
    EXPECT_EQ(w->state(web).selectedSession, firstChat);

    // secondChat is starred first and gets -1, firstChat gets -2. Moving secondChat before
    // firstChat then renumbers it to 0.
    w->toggleSessionStar(secondChat, web);
    w->toggleSessionStar(firstChat, web);
    w->moveStarredSession(secondChat, firstChat, web);
    EXPECT_EQ(stored(web, secondChat).starOrder, 0);
    w->toggleStar(web);
    // Moving web before api puts it first in the store.
    w->moveProject(web, api);
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), (QList<QUuid>{web, api}));

    const Pane readmeTab = Pane::file(QUrl::fromLocalFile(readme));
    const Pane mainTab = Pane::file(QUrl::fromLocalFile(main));
    const Pane diffTab = Pane::diff({webFolder, "main.cpp", "tree", {}});
    w->open(readmeTab, web);
    // The first split call pairs the front tab with main, and later calls append. closePane then
    // removes the diff from the split.
    w->openInRightSplit(mainTab, web);
    w->openInRightSplit(diffTab, web);
    EXPECT_EQ(w->state(web).rightSplit, (QList<Pane>{readmeTab, mainTab, diffTab}));
    w->closePane(diffTab, web);
    EXPECT_EQ(w->state(web).rightSplit, (QList<Pane>{readmeTab, mainTab}));
    // The shell joins the left split beside the selected firstChat.
    w->openInSplit(shell->id, web);
    EXPECT_EQ(w->leftSplit(), (QList<PaneRef>{{web, firstChat}, {web, shell->id}}));

    // closeTab removes the terminal from the store, and reopenClosedTab brings it back without a
    // beep. The shell is then put back into the split.
    w->closeTab(shell->id, web);
    EXPECT_FALSE(stored(web).session(shell->id));
    w->reopenClosedTab();
    EXPECT_TRUE(stored(web).session(shell->id));
    EXPECT_EQ(beeps, 0);
    w->openInSplit(shell->id, web);

    // Control-Tab through web's chats and terminal, then api's chat, and back.
    Defaults::shared()->setValue(DisplayPreferences::ProjectOrderKey, "manual");
    w->selectSession(firstChat, web);
    QList<QUuid> forward, backward;
    for (int i = 0; i < 4; ++i) {
        w->cycleSession(true);
        forward.append(*w->state(*w->selectedProjectID()).selectedSession);
    }
    for (int i = 0; i < 4; ++i) {
        w->cycleSession(false);
        backward.append(*w->state(*w->selectedProjectID()).selectedSession);
    }
    const QUuid apiChat = stored(api).sessions[0].id;
    QList<QUuid> order;
    for (const auto &pair : w->navigationOrder())
        order.append(pair.second.id);
    ASSERT_EQ(order.size(), 4);
    ASSERT_TRUE(order.contains(apiChat));
    const qsizetype start = order.indexOf(firstChat);
    // There are four sessions, so cycling wraps. From start 0, forward gives 1, 2, 3, 0 and
    // backward from 0 gives 3, 2, 1, 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(forward[i], order[(start + i + 1) % 4]);
        EXPECT_EQ(backward[i], order[(start + 3 - i + 4) % 4]);
    }

    w->selectSession(secondChat, web);
    w->setRightTab(2);
    w->setShowFiles(false);
    const ProjectState leftWith = w->state(web);
    const QList<PaneRef> splitLeft = w->leftSplit();
    // Destroying the window writes its state, which the new window reads back.
    w.reset();

    Workspace again;
    EXPECT_EQ(again.selectedProjectID(), web);
    EXPECT_EQ(again.state(web).selectedSession, secondChat);
    EXPECT_EQ(again.state(web).panes, leftWith.panes);
    EXPECT_EQ(again.state(web).selectedPane, leftWith.selectedPane);
    EXPECT_EQ(again.state(web).rightSplit, leftWith.rightSplit);
    EXPECT_EQ(again.leftSplit(), splitLeft);
    EXPECT_EQ(again.rightTab(), 2);
    EXPECT_FALSE(again.showFiles());
}

TEST_F(WorkspaceController, AStoredStateNamingADeletedFolderRestoresTheRest)
{
    const Project gone = addProject("gone", {chat("G")});
    const Project stays = addProject("stays", {chat("S1"), chat("S2")});
    const QString notes = writeFile("projects/stays/notes.txt", "n");
    {
        // This window saves panes, a split, the selection and collapsed entries for both projects,
        // including the one whose folder is deleted below.
        Workspace w;
        w.selectSession(gone.sessions[0].id, gone.id);
        w.open(file("g.txt"), gone.id);
        w.selectSession(stays.sessions[1].id, stays.id);
        w.open(Pane::file(QUrl::fromLocalFile(notes)), stays.id);
        w.setLeftSplit({{gone.id, gone.sessions[0].id}, {stays.id, stays.sessions[1].id}});
        w.setSelectedProjectID(gone.id);
        w.setCollapsed({gone.id, stays.id});
        w.saveWindowState();
    }
    // The store is saved before the folder is deleted, so the reload drops only gone.
    ProjectStore::shared()->save();
    ASSERT_TRUE(QDir(gone.path).removeRecursively());
    ProjectStore::shared()->reload();
    ASSERT_EQ(projectIDs(ProjectStore::shared()->projects()), QList<QUuid>{stays.id});

    Workspace w;
    // The saved selection names the dropped project, so the window falls back to stays.
    EXPECT_EQ(w.selectedProjectID(), stays.id);
    EXPECT_FALSE(w.states().contains(gone.id));
    EXPECT_EQ(w.state(stays.id).selectedSession, stays.sessions[1].id);
    EXPECT_EQ(w.state(stays.id).panes, QList<Pane>{Pane::file(QUrl::fromLocalFile(notes))});
    // Dropping gone's entry leaves one entry, and the restored split comes back empty.
    EXPECT_TRUE(w.leftSplit().isEmpty());
    EXPECT_EQ(w.collapsed(), QSet<QUuid>{stays.id});
}

} // namespace
