/*
 * Adds, removes, reorders, stars and reveals projects. Project data lives in ProjectStore's list,
 * which each change copies, edits and writes back with setProjects. Per-window state such as
 * collapsed projects and the selection is set through this Workspace's setters. The reveal calls
 * first reset the sidebar settings in Defaults so the target is shown unfiltered.
 */
#include "workspace/Workspace.h"

#include "platform/Defaults.h"
#include "workspace/WorkspaceInternal.h"

void Workspace::addProject(const QString &folder)
{
    // Precomposed and decomposed spellings of one name are the same folder.
    const QString path = folder.normalized(QString::NormalizationForm_C);
    QList<Project> projects = ProjectStore::shared()->projects();
    for (const Project &project : std::as_const(projects)) {
        if (project.path.normalized(QString::NormalizationForm_C) == path) {
            setSelectedProjectID(project.id);
            return;
        }
    }
    // A project whose folder was missing at start comes back with its chats rather than as a
    // second project of the same folder.
    for (const Project &missing : ProjectStore::shared()->missingProjects()) {
        if (missing.path.normalized(QString::NormalizationForm_C) == path) {
            const QUuid id = ProjectStore::shared()->projectFor(missing.path);
            setSelectedProjectID(id);
            return;
        }
    }
    Project project;
    project.id = QUuid::createUuid();
    project.path = folder;
    // A new project goes to the front of the list, gets empty state, becomes selected and starts
    // with one chat session.
    projects.prepend(project);
    ProjectStore::shared()->setProjects(projects);
    setState(project.id, ProjectState());
    setSelectedProjectID(project.id);
    addSession(Session::Kind::Chat, project.id);
}

void Workspace::addProjectWithPanel()
{
    const auto &choose = hooks().chooseFolders;
    // Without a panel nothing is added. Each chosen folder goes through addProject, so a folder
    // already present is only selected.
    if (!choose)
        return;
    const QStringList folders =
        choose(QStringLiteral("追加"), QStringLiteral("プロジェクトのフォルダを選んでください"));
    for (const QString &folder : folders)
        addProject(folder);
}

void Workspace::removeProject(const QUuid &projectID)
{
    const std::optional<Project> project = WorkspaceModel::project(projectID);
    if (!project)
        return;
    // Everything the project runs stops first; its folder and files stay where they are.
    for (const Session &session : project->sessions)
        stopSession(session.id);

    QList<Project> projects = ProjectStore::shared()->projects();
    projects.removeIf([&](const Project &p) { return p.id == projectID; });
    ProjectStore::shared()->setProjects(projects);

    // The state map is copied and replaced whole through setStates.
    if (m_states.contains(projectID)) {
        QHash<QUuid, ProjectState> states = m_states;
        states.remove(projectID);
        setStates(states);
    }
    // When the removed project was selected, the selection falls to the first project in store
    // order, or to none.
    if (m_selectedProjectID == projectID) {
        setSelectedProjectID(
            projects.isEmpty() ? std::nullopt : std::optional<QUuid>(projects.first().id));
    }
}

namespace {

void showProjectModeUnfiltered()
{
    Defaults *defaults = Defaults::shared();
    defaults->setValue(QStringLiteral("sidebarMode"), QStringLiteral("projects"));
    defaults->setValue(QStringLiteral("sidebar.starOnly"), false);
    defaults->setValue(QStringLiteral("sidebar.unreadOnly"), false);
}

} // namespace

void Workspace::revealInSidebar(const QUuid &sessionID, const QUuid &projectID)
{
    showProjectModeUnfiltered();
    setShowProjects(true);
    // The project is expanded so the session's row is visible in the sidebar.
    QSet<QUuid> collapsed = m_collapsed;
    collapsed.remove(projectID);
    setCollapsed(collapsed);
    selectSession(sessionID, projectID);
    setSidebarReveal(sessionID);
}

void Workspace::revealProjectInSidebar(const QUuid &projectID)
{
    showProjectModeUnfiltered();
    setShowProjects(true);
    QSet<QUuid> collapsed = m_collapsed;
    collapsed.remove(projectID);
    setCollapsed(collapsed);
    setSelectedProjectID(projectID);
    setSidebarReveal(projectID);
}

void Workspace::revealInFileManager(const QUuid &projectID)
{
    const std::optional<Project> project = WorkspaceModel::project(projectID);
    const auto &reveal = hooks().revealInFileManager;
    // A remote project has no local folder to show.
    if (project && !project->isRemote() && reveal)
        reveal(project->path);
}

void Workspace::collapseAll()
{
    QSet<QUuid> all;
    for (const Project &project : ProjectStore::shared()->projects())
        all.insert(project.id);
    setCollapsed(all);
}

void Workspace::toggleStar(const QUuid &projectID)
{
    QList<Project> projects = ProjectStore::shared()->projects();
    const int i = WorkspaceModel::indexOf(projects, projectID);
    if (i < 0)
        return;
    // Unstarring resets the optional rather than storing false.
    if (projects[i].isStarred())
        projects[i].starred.reset();
    else
        projects[i].starred = true;
    ProjectStore::shared()->setProjects(projects);
}

void Workspace::moveProject(const QUuid &projectID, const QUuid &beforeID)
{
    if (projectID == beforeID)
        return;
    QList<Project> projects = ProjectStore::shared()->projects();
    const int i = WorkspaceModel::indexOf(projects, projectID);
    const int j = WorkspaceModel::indexOf(projects, beforeID);
    if (i < 0 || j < 0)
        return;
    // The project lands just before beforeID. When it moves down, taking it out shifts the target
    // left by one: for A B C D, moving A before D gives B C A D.
    projects.move(i, i < j ? j - 1 : j);
    ProjectStore::shared()->setProjects(projects);
}

void Workspace::moveProject(const QUuid &projectID, int offset)
{
    // The offset steps through the displayed order, but the swap is made in the store's list,
    // where the two projects trade places.
    const QList<Project> shown = sortedProjects();
    qsizetype i = 0;
    while (i < shown.size() && shown[i].id != projectID)
        ++i;
    if (i == shown.size())
        return;
    // A step past either end does nothing.
    const qsizetype t = i + offset;
    if (t < 0 || t >= shown.size())
        return;
    // A project never crosses the line between starred and other projects.
    if (shown[i].isStarred() != shown[t].isStarred())
        return;
    QList<Project> projects = ProjectStore::shared()->projects();
    const int a = WorkspaceModel::indexOf(projects, projectID);
    const int b = WorkspaceModel::indexOf(projects, shown[t].id);
    if (a < 0 || b < 0)
        return;
    projects.swapItemsAt(a, b);
    ProjectStore::shared()->setProjects(projects);
}
