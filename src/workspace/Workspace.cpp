/*
 * Controls one window on top of the shared ProjectStore. The constructor picks the selected
 * project, gives every project its first ordered session, restores the saved layout and then wires
 * the save and star timers. Each live workspace goes into a table of QPointers, which live() reads
 * and the destructor prunes. Setters pass through publish, except setState, which compares and
 * signals by hand. Any `changed` restarts the layout save, and the derived views read the store
 * again on every call.
 */
#include "workspace/Workspace.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/session/ChatStore.h"
#include "workspace/WorkspaceInternal.h"

#include <QCoreApplication>

namespace {

// This is a function-local static, so it is built on first use. Its QPointers turn null once their
// workspace is destroyed, and live() skips those.
QList<QPointer<Workspace>> &liveTable()
{
    static QList<QPointer<Workspace>> table;
    return table;
}

} // namespace

namespace WorkspaceModel {

std::optional<Project> project(const QUuid &id)
{
    // Searches a copy of the shown list linearly. A project kept as missing is not in projects(),
    // so it gives nullopt here.
    const QList<Project> projects = ProjectStore::shared()->projects();
    for (const Project &p : projects) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

int indexOf(const QList<Project> &projects, const QUuid &id)
{
    // The first match wins; -1 when the id is absent.
    for (int i = 0; i < projects.size(); ++i) {
        if (projects[i].id == id)
            return i;
    }
    return -1;
}

} // namespace WorkspaceModel

Workspace::Workspace(const std::optional<QUuid> &focus, QObject *parent)
    : QObject(parent)
    , m_stateKey(stateKeyFor(focus, QCoreApplication::applicationFilePath()))
{
    // The focus project is selected when the store has it; otherwise the first project, and none
    // when the list is empty. A focus id that is not in the list falls back to the first project.
    const QList<Project> projects = ProjectStore::shared()->projects();
    if (focus && WorkspaceModel::indexOf(projects, *focus) >= 0)
        m_selectedProjectID = focus;
    else if (!projects.isEmpty())
        m_selectedProjectID = projects.first().id;

    // Seeding runs before restoreWindowState, so these defaults never overwrite what restoring
    // sets.
    for (const Project &project : projects) {
        ProjectState state;
        const QList<Session> ordered = project.orderedSessions();
        if (!ordered.isEmpty())
            state.selectedSession = ordered.first().id;
        m_states.insert(project.id, state);
    }

    // A change of the model made anywhere redraws this window and saves its layout too.
    connect(ProjectStore::shared(), &ProjectStore::projectsChanged, this, &Workspace::changed);

    restoreWindowState();

    // Each `changed` restarts this single-shot timer, so a burst of changes saves the layout once,
    // 1500 ms after the last one.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &Workspace::saveWindowState);
    // This is connected after restoreWindowState, so changes made while restoring do not schedule
    // a save.
    connect(this, &Workspace::changed, &m_saveTimer, qOverload<>(&QTimer::start));

    m_justStarredTimer.setSingleShot(true);
    m_justStarredTimer.setInterval(JustStarredMs);
    // When the timer fires, the just-starred mark clears itself, JustStarredMs (1200 ms) after the
    // timer was last started.
    connect(&m_justStarredTimer, &QTimer::timeout, this, [this] { setJustStarred(std::nullopt); });

    liveTable().append(this);
}

Workspace::~Workspace()
{
    // A window closed within the save delay keeps its last layout.
    if (m_saveTimer.isActive())
        saveWindowState();
    // The first call removes this workspace; the second drops null entries left by other destroyed
    // workspaces.
    liveTable().removeAll(QPointer<Workspace>(this));
    liveTable().removeAll(QPointer<Workspace>());
}

// The second test is needed because "/.build/bench/" does not contain "/build/bench/". For
// example, "/x/build/bench/App" with no focus gives "bench.windowState.main"; with a focus, the
// key ends in the UUID upper-cased and without braces.
QString Workspace::stateKeyFor(const std::optional<QUuid> &focus, const QString &executablePath)
{
    // Our benchmark builds live in "build/bench"; a copy below ".build/bench" counts as well.
    const bool bench =
        executablePath.contains(u"/build/bench/") || executablePath.contains(u"/.build/bench/");
    QString key = bench ? QStringLiteral("bench.") : QString();
    key += QStringLiteral("windowState.");
    key += focus ? focus->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("main");
    return key;
}

QList<Workspace *> Workspace::live()
{
    QList<Workspace *> result;
    for (const QPointer<Workspace> &w : std::as_const(liveTable())) {
        if (w)
            result.append(w.data());
    }
    return result;
}

WorkspaceHooks &Workspace::hooks()
{
    static WorkspaceHooks instance;
    return instance;
}

void Workspace::installServices()
{
    ChatStore::setTouchHandler(&Workspace::touch);
    // Maps a chat to the workspace and project that hold it; nullopt when locate finds no live
    // workspace with that chat.
    ApprovalServer::shared()->setChatLocator([](const QUuid &chat) -> std::optional<ChatLocation> {
        const std::optional<Location> found = locate(chat);
        if (!found)
            return std::nullopt;
        return ChatLocation{found->workspace, found->project.id};
    });
}

// ---- Published state

void Workspace::setSelectedProjectID(const std::optional<QUuid> &id)
{
    publish(m_selectedProjectID, id, &Workspace::selectedProjectIDChanged);
}

void Workspace::setStates(const QHash<QUuid, ProjectState> &states)
{
    publish(m_states, states, &Workspace::statesChanged);
}

void Workspace::setState(const QUuid &projectID, const ProjectState &state)
{
    // Only this one entry is compared. An absent entry is always inserted and announced, even when
    // it equals an empty state.
    const auto it = m_states.constFind(projectID);
    if (it != m_states.cend() && *it == state)
        return;
    m_states.insert(projectID, state);
    // statesChanged comes first; `changed` then also restarts the layout save.
    emit statesChanged();
    emit changed();
}

void Workspace::setLeftSplit(const QList<PaneRef> &split)
{
    publish(m_leftSplit, split, &Workspace::leftSplitChanged);
}

void Workspace::setActiveColumn(int column)
{
    publish(m_activeColumn, column, &Workspace::activeColumnChanged);
}

void Workspace::setShowProjects(bool show)
{
    publish(m_showProjects, show, &Workspace::showProjectsChanged);
}

void Workspace::setCollapsed(const QSet<QUuid> &collapsed)
{
    publish(m_collapsed, collapsed, &Workspace::collapsedChanged);
}

void Workspace::setShowRestore(bool show)
{
    publish(m_showRestore, show, &Workspace::showRestoreChanged);
}

void Workspace::setShowSetup(bool show)
{
    publish(m_showSetup, show, &Workspace::showSetupChanged);
}

void Workspace::setShowOpenProject(bool show)
{
    publish(m_showOpenProject, show, &Workspace::showOpenProjectChanged);
}

void Workspace::setShowRemote(bool show)
{
    publish(m_showRemote, show, &Workspace::showRemoteChanged);
}

void Workspace::setShowNewChat(bool show)
{
    publish(m_showNewChat, show, &Workspace::showNewChatChanged);
}

void Workspace::setShowFiles(bool show)
{
    publish(m_showFiles, show, &Workspace::showFilesChanged);
}

void Workspace::setShowLeftColumn(bool show)
{
    publish(m_showLeftColumn, show, &Workspace::showLeftColumnChanged);
}

void Workspace::setShowRightColumn(bool show)
{
    publish(m_showRightColumn, show, &Workspace::showRightColumnChanged);
}

void Workspace::setQuickOpen(bool show)
{
    publish(m_quickOpen, show, &Workspace::quickOpenChanged);
}

void Workspace::setRightTab(int tab)
{
    publish(m_rightTab, tab, &Workspace::rightTabChanged);
}

void Workspace::setMarkdownModes(const QHash<QUrl, MarkdownMode> &modes)
{
    publish(m_markdownModes, modes, &Workspace::markdownModesChanged);
}

void Workspace::setJustStarred(const std::optional<QUuid> &id)
{
    publish(m_justStarred, id, &Workspace::justStarredChanged);
}

void Workspace::setSidebarReveal(const std::optional<QUuid> &id)
{
    publish(m_sidebarReveal, id, &Workspace::sidebarRevealChanged);
}

// ---- Derived views

ProjectState Workspace::state(const QUuid &projectID) const
{
    // value() gives a default ProjectState for an unknown id without inserting one.
    return m_states.value(projectID);
}

std::optional<Project> Workspace::selectedProject() const
{
    // Also gives nullopt when the selected id is no longer among the shown projects.
    if (!m_selectedProjectID)
        return std::nullopt;
    return WorkspaceModel::project(*m_selectedProjectID);
}

std::optional<PaneRef> Workspace::focusedPane() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    const std::optional<QUuid> session = state(*m_selectedProjectID).selectedSession;
    if (!session)
        return std::nullopt;
    return PaneRef{*m_selectedProjectID, *session};
}

QList<PaneRef> Workspace::leftPanes() const
{
    const QList<Project> projects = ProjectStore::shared()->projects();
    QList<PaneRef> shown;
    // Drops entries whose project is gone or whose session is gone or archived. For example, a
    // split of three with two archived sessions keeps one entry, which is fewer than two, so the
    // focused pane is returned instead.
    for (const PaneRef &ref : m_leftSplit) {
        const int i = WorkspaceModel::indexOf(projects, ref.project);
        if (i < 0)
            continue;
        const Session *session = projects[i].session(ref.session);
        if (session && !session->isArchived())
            shown.append(ref);
    }
    if (shown.size() >= 2)
        return shown;
    if (const std::optional<PaneRef> focused = focusedPane())
        return {*focused};
    return {};
}

QList<Pane> Workspace::rightPanes(const QUuid &projectID) const
{
    const ProjectState s = state(projectID);
    // Unlike leftPanes, nothing is filtered here.
    if (s.rightSplit.size() >= 2)
        return s.rightSplit;
    if (s.selectedPane)
        return {*s.selectedPane};
    return {};
}

QList<QUuid> Workspace::panes(const QUuid &projectID) const
{
    // This tests the raw split size, not the filtered one; when the filtered split falls back, the
    // loop still returns the focused pane, but only if it belongs to this project.
    if (m_leftSplit.size() < 2) {
        if (const std::optional<QUuid> selected = state(projectID).selectedSession)
            return {*selected};
        return {};
    }
    QList<QUuid> result;
    for (const PaneRef &ref : leftPanes()) {
        if (ref.project == projectID)
            result.append(ref.session);
    }
    return result;
}

// ---- Focus

void Workspace::focusColumn(int column)
{
    switch (column) {
    case 1:
        setShowProjects(true);
        break;
    case 2:
        setShowLeftColumn(true);
        break;
    case 3:
        setShowRightColumn(true);
        break;
    case 4:
        setShowFiles(true);
        break;
    default:
        // Numbers outside 1 to 4 change nothing and request no focus.
        return;
    }
    // The column is shown first, then marked active, then asked for the keyboard.
    setActiveColumn(column);
    focusResponder(column);
}

void Workspace::focusResponder(int column, int attempt)
{
    Q_UNUSED(attempt)
    // The window retries on its own while the column's view is not on screen yet.
    emit focusRequested(column);
}

QString Workspace::projectName(const Project &project)
{
    // Trailing slashes are stripped, except from a lone "/". "/a/b/" gives "b", "abc" gives "abc",
    // and "/" gives an empty string.
    QString path = project.path;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}
