/*
 * Tests the workspace's project list operations against the shared project store. These cover
 * adding folders directly or through the chooseFolders hook, and bringing back a project whose
 * folder reappeared. They also cover removing projects, starring and reordering, and revealing
 * items in the sidebar or the file manager. Each test builds projects through the fixture, makes a
 * Workspace, then checks the store's list, the selection and the per-project states.
 */
#include "WorkspaceFixture.h"

#include "agents/model/ChatArchive.h"

#include <QDir>
#include <QFile>

namespace {

class WorkspaceProjects : public WorkspaceFixture
{
};

TEST_F(WorkspaceProjects, AddingAFolderSelectsItsProjectOrMakesOneAtTheFront)
{
    const Project existing = addProject("e", {chat("A")});
    Workspace w;
    const QString folder = makeDir("new");

    // A new folder becomes a project at the front of the list with one chat, and that chat is
    // selected.
    w.addProject(folder);
    const QList<Project> projects = ProjectStore::shared()->projects();
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0].path, folder);
    ASSERT_EQ(projects[0].sessions.size(), 1);
    EXPECT_EQ(projects[0].sessions[0].title, QStringLiteral("チャット"));
    EXPECT_EQ(w.selectedProjectID(), projects[0].id);
    EXPECT_EQ(w.state(projects[0].id).selectedSession, projects[0].sessions[0].id);

    w.addProject(existing.path);
    EXPECT_EQ(w.selectedProjectID(), existing.id);
    EXPECT_EQ(stored(existing.id).sessions.size(), 1) << "an existing project gets no chat";
    EXPECT_EQ(ProjectStore::shared()->projects().size(), 2);
}

TEST_F(WorkspaceProjects, AFolderThatCameBackBringsItsProjectBack)
{
    const Project p = addProject("late", {chat("A")});
    ProjectStore::shared()->save();
    // After the save, removing the folder makes reload leave the project out of the list.
    ASSERT_TRUE(QDir(p.path).removeRecursively());
    ProjectStore::shared()->reload();
    ASSERT_TRUE(ProjectStore::shared()->projects().isEmpty());
    makeDir("projects/late");

    Workspace w;
    // Adding the same path again brings back the saved project with its id and its one chat.
    w.addProject(p.path);
    ASSERT_EQ(projectIDs(ProjectStore::shared()->projects()), QList<QUuid>{p.id});
    EXPECT_EQ(stored(p.id).sessions.size(), 1);
    EXPECT_EQ(w.selectedProjectID(), p.id);
}

TEST_F(WorkspaceProjects, ThePanelAddsEveryChosenFolder)
{
    Workspace w;
    // No chooseFolders hook is set, so the panel counts as cancelled.
    w.addProjectWithPanel();
    EXPECT_TRUE(ProjectStore::shared()->projects().isEmpty()) << "no panel: cancelled";

    const QStringList folders{makeDir("one"), makeDir("two"), makeDir("three")};
    Workspace::hooks().chooseFolders = [&](const QString &prompt, const QString &message) {
        EXPECT_EQ(prompt, QStringLiteral("追加"));
        EXPECT_EQ(message, QStringLiteral("プロジェクトのフォルダを選んでください"));
        return folders;
    };
    w.addProjectWithPanel();
    const QList<Project> projects = ProjectStore::shared()->projects();
    ASSERT_EQ(projects.size(), 3);
    // Each chosen folder is added at the front in turn, so the last one, three, ends first and
    // selected.
    EXPECT_EQ(projects[0].path, folders[2]);
    EXPECT_EQ(w.selectedProjectID(), projects[0].id);
}

TEST_F(WorkspaceProjects, RemovingStopsEverySessionAndKeepsTheFolder)
{
    Session archived = chat("old");
    archived.archived = true;
    const Project p = addProject("p", {chat("A"), terminal("T"), archived});
    const Project q = addProject("q", {chat("B")});
    writeFile("projects/p/keep.txt", "mine");
    for (const Session &s : p.sessions)
        ChatArchive::save({}, s.id);
    live(p, p.sessions[0]);
    live(p, p.sessions[2]);
    live(q, q.sessions[0]);
    Workspace w;
    ASSERT_EQ(w.selectedProjectID(), p.id);

    // An unknown id changes nothing.
    w.removeProject(QUuid::createUuid());
    EXPECT_EQ(ProjectStore::shared()->projects().size(), 2);

    w.removeProject(p.id);
    EXPECT_FALSE(isLive(p.sessions[0].id));
    EXPECT_FALSE(isLive(p.sessions[2].id)) << "archived chats too";
    EXPECT_TRUE(isLive(q.sessions[0].id));
    for (const Session &s : p.sessions)
        EXPECT_FALSE(QFile::exists(ChatArchive::fileFor(s.id)));
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), QList<QUuid>{q.id});
    EXPECT_FALSE(w.states().contains(p.id));
    // Selection moves to the remaining project q, and after the last removal nothing is selected.
    EXPECT_EQ(w.selectedProjectID(), q.id);
    EXPECT_TRUE(QFile::exists(p.path + QStringLiteral("/keep.txt")));

    w.removeProject(q.id);
    EXPECT_FALSE(w.selectedProjectID().has_value());
}

TEST_F(WorkspaceProjects, StarsAndManualMoves)
{
    const Project a = addProject("a"), b = addProject("b"), c = addProject("c"),
                  d = addProject("d");
    Workspace w;

    QList<Project> list = ProjectStore::shared()->projects();
    list[0].starred = false;
    ProjectStore::shared()->setProjects(list);
    // An explicit false toggles to true. A second toggle removes the key rather than storing
    // false.
    w.toggleStar(a.id);
    EXPECT_EQ(stored(a.id).starred, std::optional<bool>(true));
    w.toggleStar(a.id);
    EXPECT_FALSE(stored(a.id).toJson().contains("starred"));

    struct Move
    {
        QUuid project, before;
        QList<QUuid> expected;
    };
    const QList<QUuid> start{a.id, b.id, c.id, d.id};
    const Move moves[] = {
        {a.id, a.id, start},
        {a.id, QUuid::createUuid(), start},
        {a.id, d.id, {b.id, c.id, a.id, d.id}},
        {d.id, b.id, {a.id, d.id, b.id, c.id}},
    };
    // Each move starts from a, b, c, d, rebuilt from the stored projects so the star state is
    // kept. Moving before itself or an unknown id changes nothing.
    for (const Move &m : moves) {
        QList<Project> reset;
        for (const QUuid &id : start)
            reset.append(stored(id));
        ProjectStore::shared()->setProjects(reset);
        w.moveProject(m.project, m.before);
        EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), m.expected);
    }
}

TEST_F(WorkspaceProjects, MovingByAnOffsetStaysOnItsSideOfTheStars)
{
    Defaults::shared()->setValue(DisplayPreferences::ProjectOrderKey, "manual");
    const Project a = addProject("a"), b = addProject("b"), c = addProject("c");
    Workspace w;
    w.toggleStar(a.id);
    w.toggleStar(b.id);
    const QList<QUuid> start{a.id, b.id, c.id};

    // With a and b starred, an offset that would cross between starred and unstarred, or run past
    // either end, leaves the order unchanged.
    w.moveProject(b.id, 1);
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), start);
    w.moveProject(c.id, -1);
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), start);
    w.moveProject(c.id, 1);
    w.moveProject(a.id, -1);
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), start);
    w.moveProject(a.id, 1);
    // Only a move inside the starred group swaps a and b.
    EXPECT_EQ(projectIDs(ProjectStore::shared()->projects()), (QList<QUuid>{b.id, a.id, c.id}));
}

TEST_F(WorkspaceProjects, RevealShowsTheProjectListUnfilteredAndUnfolded)
{
    const Project p = addProject("p", {chat("A"), chat("B")});
    const Project q = addProject("q");
    Workspace w;
    Defaults::shared()->setValue("sidebarMode", "recent");
    Defaults::shared()->setValue("sidebar.starOnly", true);
    Defaults::shared()->setValue("sidebar.unreadOnly", true);
    w.setShowProjects(false);
    w.collapseAll();
    EXPECT_EQ(w.collapsed(), (QSet<QUuid>{p.id, q.id}));

    // Revealing a chat switches the sidebar to projects, clears both filters, shows the list,
    // unfolds only p and selects the chat.
    w.revealInSidebar(p.sessions[1].id, p.id);
    EXPECT_EQ(Defaults::shared()->stringValue("sidebarMode"), "projects");
    EXPECT_FALSE(Defaults::shared()->boolValue("sidebar.starOnly", true));
    EXPECT_FALSE(Defaults::shared()->boolValue("sidebar.unreadOnly", true));
    EXPECT_TRUE(w.showProjects());
    EXPECT_EQ(w.collapsed(), QSet<QUuid>{q.id});
    EXPECT_EQ(w.state(p.id).selectedSession, p.sessions[1].id);
    EXPECT_EQ(w.sidebarReveal(), p.sessions[1].id);

    // Revealing a project unfolds it, selects it and records its id as the reveal target.
    w.revealProjectInSidebar(q.id);
    EXPECT_TRUE(w.collapsed().isEmpty());
    EXPECT_EQ(w.selectedProjectID(), q.id);
    EXPECT_EQ(w.sidebarReveal(), q.id);

    QStringList revealed;
    Workspace::hooks().revealInFileManager = [&](const QString &f) { revealed.append(f); };
    w.revealInFileManager(q.id);
    EXPECT_EQ(revealed, QStringList{q.path});
}

} // namespace
