/*
 * Tests how the workspace orders projects and sessions under the stored display preferences. The
 * DisplayPreferences checks write raw values into the shared defaults and read them back. They
 * show that only the exact stored texts are accepted and anything else reads as the fallback. The
 * remaining tests build projects with dated and undated chats through the fixture and create a
 * Workspace over the store. They then compare sortedProjects, navigationOrder, switcherEntries,
 * switcherColumns and cycleSession results as each preference changes.
 */
#include "WorkspaceFixture.h"

#include "navigation/Switcher.h"

#include <QSignalSpy>

namespace {

class WorkspaceOrdering : public WorkspaceFixture
{
protected:
    // The expectations below show remote projects named by their last path segment, so the remote
    // at /r/a2 reads as "a2".
    static QStringList names(const QList<Project> &projects)
    {
        QStringList list;
        for (const Project &p : projects)
            list.append(Workspace::projectName(p));
        return list;
    }
    void setOrder(const QString &key, const QString &value)
    {
        // Stores a raw string rather than an enum, so tests can write texts the readers must
        // reject.
        Defaults::shared()->setValue(key, value);
    }
};

TEST_F(WorkspaceOrdering, DisplayPreferencesReadBackWithFallbacks)
{
    using namespace DisplayPreferences;
    // With nothing stored, every reader returns its fallback.
    EXPECT_EQ(currentProjectOrder(), ProjectOrder::Recent);
    EXPECT_EQ(currentSwitchOrder(), SwitchOrder::List);
    EXPECT_EQ(currentSwitcherOrder(), SwitcherOrder::Recent);
    EXPECT_EQ(currentLinkTarget(), LinkTarget::Auto);
    // Matching is case sensitive: "Manual" is rejected and reads as Recent, while "manual" is
    // accepted.
    setOrder(ProjectOrderKey, "Manual");
    EXPECT_EQ(currentProjectOrder(), ProjectOrder::Recent);
    setOrder(ProjectOrderKey, "manual");
    EXPECT_EQ(currentProjectOrder(), ProjectOrder::Manual);
    setOrder(SwitcherOrderKey, "project");
    EXPECT_EQ(currentSwitcherOrder(), SwitcherOrder::Project);
    // "internal" is not one of the link target texts, which use "internalBrowser", so Auto stays.
    setOrder(LinkTargetKey, "internal");
    EXPECT_EQ(currentLinkTarget(), LinkTarget::Auto);
    // A stored number instead of text also falls back to List.
    Defaults::shared()->setValue(SwitchOrderKey, 3);
    EXPECT_EQ(currentSwitchOrder(), SwitchOrder::List);
    // Each project order's raw text parses back to the same value.
    for (const ProjectOrder o :
        {ProjectOrder::Recent, ProjectOrder::Manual, ProjectOrder::Alphabetical})
        EXPECT_EQ(projectOrderFromRaw(rawValue(o)), o);
}

TEST_F(WorkspaceOrdering, EveryChoiceIsListedInOrderWithItsStoredText)
{
    using namespace DisplayPreferences;
    // Maps a list of choices to their stored texts, in list order.
    const auto texts = [](const auto &all) {
        QStringList list;
        for (const auto value : all)
            list.append(rawValue(value));
        return list;
    };
    EXPECT_EQ(texts(allProjectOrders()), QStringList({"recent", "manual", "alphabetical"}));
    EXPECT_EQ(texts(allSwitchOrders()), QStringList({"list", "recent", "switcher"}));
    EXPECT_EQ(texts(allSwitcherOrders()), QStringList({"recent", "project"}));
    EXPECT_EQ(texts(allLinkTargets()), QStringList({"auto", "external", "internalBrowser"}));
    for (const LinkTarget t : allLinkTargets())
        EXPECT_EQ(linkTargetFromRaw(rawValue(t)), t);
    for (const SwitchOrder o : allSwitchOrders())
        EXPECT_EQ(switchOrderFromRaw(rawValue(o)), o);

    // In each case the declared default is the first text of its choice list.
    const QJsonObject declared = declaredDefaults();
    EXPECT_EQ(declared,
        QJsonObject({{"projectOrder", "recent"},
            {"switchOrder", "list"},
            {"switcherOrder", "recent"},
            {"linkTarget", "auto"}}));
    // Registered defaults never mask what the user chose.
    setOrder(ProjectOrderKey, "alphabetical");
    Defaults::shared()->registerDefaults(declared);
    EXPECT_EQ(currentProjectOrder(), ProjectOrder::Alphabetical);
    // The user never set linkTarget, so it reads Auto from the registered default.
    EXPECT_EQ(currentLinkTarget(), LinkTarget::Auto);
}

TEST_F(WorkspaceOrdering, LinkTargetAutoKeepsLocalLinksInside)
{
    const struct
    {
        const char *url;
        bool inside;
    } cases[] = {
        {"http://localhost:3000/x", true},
        {"http://127.0.0.1/", true},
        {"http://0.0.0.0:8080", true},
        {"http://printer.local/", true},
        {"http://192.168.1.20/", true},
        {"http://10.0.0.5/", true},
        {"file:///tmp/a.html", true},
        {"https://example.com/", false},
        {"http://172.16.0.1/", false},
        {"mailto:someone@example.com", false},
        {"http://[::1]/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayPreferences::useInternal(QUrl(c.url)), c.inside) << c.url;
    // An explicit target overrides the host check in both directions.
    setOrder(DisplayPreferences::LinkTargetKey, "external");
    EXPECT_FALSE(DisplayPreferences::useInternal(QUrl("file:///tmp/a.html")));
    setOrder(DisplayPreferences::LinkTargetKey, "internalBrowser");
    EXPECT_TRUE(DisplayPreferences::useInternal(QUrl("https://example.com/")));
}

TEST_F(WorkspaceOrdering, ProjectOrders)
{
    Project c = addProject("c", {chat("x", 50)});
    Project a = addProject("a");
    Project b = addProject("B", {chat("x", 10)});
    Project d = addProject("d");
    Project nine = addProject("v9", {chat("x", 30)});
    Project ten = addProject("v10");
    // Store order is now c, a, B, d, v9, v10; the star is set on a and d.
    QList<Project> list = ProjectStore::shared()->projects();
    list[1].starred = true;
    list[3].starred = true;
    // The remote copies start from c, so they carry its 50-minute-old chat. New ids, hosts and
    // paths make them three remote projects.
    Project remoteZ = list[0], remoteA = list[0], remoteA2 = list[0];
    remoteZ.id = QUuid::createUuid(), remoteZ.remote = "zed-host", remoteZ.path = "/r/z";
    remoteA.id = QUuid::createUuid(), remoteA.remote = "alpha", remoteA.path = "/r/a";
    remoteA2.id = QUuid::createUuid(), remoteA2.remote = "alpha", remoteA2.path = "/r/a2";
    list.prepend(remoteZ);
    list.insert(3, remoteA);
    list.append(remoteA2);
    ProjectStore::shared()->setProjects(list);
    Workspace w;

    // Dated projects come first by newest chat: B at 10, v9 at 30, c at 50 minutes. Then come the
    // undated a, d and v10, and the stars on a and d change nothing.
    EXPECT_EQ(
        names(w.sortedProjects()), (QStringList{"B", "v9", "c", "a", "d", "v10", "a", "a2", "z"}))
        << "recent: undated keep store order; remote hosts last, in host order";
    // Manual puts the starred a and d first, then the rest in store order, with remotes still
    // last.
    setOrder(DisplayPreferences::ProjectOrderKey, "manual");
    EXPECT_EQ(
        names(w.sortedProjects()), (QStringList{"a", "d", "c", "B", "v9", "v10", "a", "a2", "z"}));
    // Alphabetical ignores case and compares digits as numbers, so v9 precedes v10. Stars are not
    // grouped here: d sorts after c.
    setOrder(DisplayPreferences::ProjectOrderKey, "alphabetical");
    EXPECT_EQ(
        names(w.sortedProjects()), (QStringList{"a", "B", "c", "d", "v9", "v10", "a", "a2", "z"}));
}

TEST_F(WorkspaceOrdering, SteppingAndSwitcherFollowModeAndStarFilter)
{
    Session starred = chat("S", 5);
    starred.starred = true;
    const Project p = addProject("p", {chat("P1", 30), terminal("PT"), starred});
    Session archived = chat("gone", 1);
    archived.archived = true;
    const Project q = addProject("q", {chat("Q1", 10), archived});
    Session archivedToo = archived;
    archivedToo.id = QUuid::createUuid();
    const Project empty = addProject("e", {archivedToo});
    Workspace w;

    // Collects session titles in the order stepping would visit them.
    auto steps = [&] {
        QStringList list;
        for (const auto &[project, session] : w.navigationOrder())
            list.append(session.title);
        return list;
    };
    // An archived chat still makes its project recent: q and e come before p.
    EXPECT_EQ(steps(), (QStringList{"Q1", "S", "P1", "PT"}));
    setOrder("sidebarMode", "recent");
    // In recent mode, chats order by their own time across projects, and PT no longer appears.
    EXPECT_EQ(steps(), (QStringList{"S", "Q1", "P1"}));
    Defaults::shared()->setValue("sidebar.starOnly", true);
    EXPECT_EQ(steps(), QStringList{"S"});
    Defaults::shared()->setValue("sidebar.starOnly", false);
    Defaults::shared()->setValue("sidebar.unreadOnly", true);
    EXPECT_EQ(steps().size(), 3) << "the unread filter does not apply";

    QStringList entries;
    // Project order groups the chats under their projects, q before p, and drops the terminal and
    // archived chats.
    for (const auto &e : w.switcherEntries(SwitcherOrder::Project))
        entries.append(e.projectName + ':' + e.session.title);
    EXPECT_EQ(entries, (QStringList{"q:Q1", "p:S", "p:P1"}));
    entries.clear();
    for (const auto &e : w.switcherEntries(SwitcherOrder::Recent))
        entries.append(e.session.title);
    EXPECT_EQ(entries, (QStringList{"S", "Q1", "P1"}));

    setOrder("sidebarMode", "projects");
    // A session is selected in q and then project p is selected, so both projects have state
    // before the columns are read.
    w.selectSession(q.sessions[0].id, q.id);
    w.setSelectedProjectID(p.id);
    QList<QUuid> columns;
    for (const auto &c : w.switcherColumns())
        columns.append(c.projectID);
    EXPECT_EQ(columns, (QList<QUuid>{p.id, q.id})) << "the archived-only project has no column";
    Q_UNUSED(empty)
}

TEST_F(WorkspaceOrdering, ControlTabStepsInListOrderBothWays)
{
    const Project p = addProject("p", {chat("A", 3), chat("B", 2)});
    const Project q = addProject("q", {chat("C", 1)});
    Workspace w;
    // Newest first, projects and chats alike: C, B, A.
    const QUuid a = p.sessions[0].id, b = p.sessions[1].id, c = q.sessions[0].id;
    // Dereferences the selected project id, so it relies on each step leaving a project selected.
    auto current = [&] { return w.state(*w.selectedProjectID()).selectedSession; };

    // Clearing the project leaves no current chat for the next step.
    w.setSelectedProjectID(std::nullopt);
    w.cycleSession(false);
    EXPECT_EQ(current(), a) << "no current chat: backward lands on the last entry";
    w.cycleSession(true);
    EXPECT_EQ(current(), c) << "forward wraps to the first";
    w.cycleSession(false);
    EXPECT_EQ(current(), a) << "backward wraps to the last";
    w.cycleSession(false);
    EXPECT_EQ(current(), b);
    w.setSelectedProjectID(std::nullopt);
    w.cycleSession(true);
    EXPECT_EQ(current(), c);
}

TEST_F(WorkspaceOrdering, ControlTabStepsThroughRecentUse)
{
    setOrder(DisplayPreferences::SwitchOrderKey, "recent");
    Session unread = chat("U", 4);
    unread.unread = true;
    const Project p = addProject("p", {chat("A", 1), chat("B", 2), chat("C", 3), unread});
    // Selecting C, B, then A builds the recency list A, B, C, with U, never selected, after them.
    const QUuid a = p.sessions[0].id, b = p.sessions[1].id, c = p.sessions[2].id, u = unread.id;
    Workspace w;
    w.selectSession(c, p.id);
    w.selectSession(b, p.id);
    w.selectSession(a, p.id);
    // Recency list: A, B, C, then U.
    w.cycleSession(true);
    EXPECT_EQ(w.state(p.id).selectedSession, b);
    EXPECT_EQ(w.recentSessions().first(), a) << "recent stepping keeps the recency list";
    w.selectSession(a, p.id);
    // Stepping backward from the head wraps to the tail, U.
    w.cycleSession(false);
    EXPECT_EQ(w.state(p.id).selectedSession, u);
    // Landing on U clears its unread flag in the store.
    EXPECT_FALSE(stored(p.id, u).isUnread());

    w.setSelectedProjectID(std::nullopt);
    // As in a task switcher, a forward step with no current chat skips the head A and lands on B.
    w.cycleSession(true);
    EXPECT_EQ(w.state(p.id).selectedSession, b) << "no current chat: the second entry";
}

TEST_F(WorkspaceOrdering, SwitcherModeHandsTheStepToTheSwitcher)
{
    setOrder(DisplayPreferences::SwitchOrderKey, "switcher");
    const Project p = addProject("p", {chat("A"), chat("B")});
    Workspace w;
    QSignalSpy requested(Switcher::shared(), &Switcher::requested);
    // Snapshot used to show the step changed no project state.
    const auto before = w.states();
    w.cycleSession(true);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(Switcher::shared()->workspace(), &w);
    EXPECT_EQ(w.states(), before);
    Q_UNUSED(p)
}

} // namespace
