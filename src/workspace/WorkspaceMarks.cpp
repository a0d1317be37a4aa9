/*
 * Changes per-session marks: read and unread, last activity, stars with their order, and titles.
 * Each change copies the store's project list, edits one session and writes the list back to
 * ProjectStore. Most go through changeSession; touch searches every project itself because it gets
 * only a session identifier. Only markUnread and touch also ask the store to schedule a save.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceInternal.h"

void Workspace::markRead(const QUuid &sessionID, const QUuid &projectID)
{
    changeSession(projectID, sessionID, [](Session &s, Project &) {
        // Unread is cleared by resetting the optional rather than storing false.
        if (s.isUnread())
            s.unread.reset();
    });
}

void Workspace::markUnread(const QUuid &sessionID, const QUuid &projectID)
{
    const bool found =
        changeSession(projectID, sessionID, [](Session &s, Project &) { s.unread = true; });
    if (found)
        ProjectStore::shared()->scheduleSave();
}

void Workspace::touch(const QUuid &sessionID, bool replied)
{
    QList<Project> projects = ProjectStore::shared()->projects();
    Session *session = nullptr;
    for (Project &project : projects) {
        // The assignment in the condition stops the loop at the first project holding the session,
        // leaving session pointing into the local copy that is written back below.
        if ((session = project.session(sessionID)))
            break;
    }
    if (!session)
        return;
    session->lastActive = QDateTime::currentDateTimeUtc();
    if (replied) {
        const auto &active = hooks().applicationActive;
        bool inView = false;
        // A reply counts as seen only when the app is in front and some live workspace with a
        // window shows the session among its left panes. Otherwise, including when the hook is
        // unset, the session is marked unread.
        if (active && active()) {
            for (Workspace *w : live()) {
                if (!w->window())
                    continue;
                const QList<PaneRef> shown = w->leftPanes();
                inView = std::any_of(shown.cbegin(), shown.cend(), [&](const PaneRef &ref) {
                    return ref.session == sessionID;
                });
                if (inView)
                    break;
            }
        }
        if (!inView)
            session->unread = true;
    }
    ProjectStore::shared()->setProjects(projects);
    ProjectStore::shared()->scheduleSave();
}

void Workspace::toggleSessionStar(const QUuid &sessionID, const QUuid &projectID)
{
    const bool found = changeSession(projectID, sessionID, [&](Session &s, Project &project) {
        if (s.isStarred()) {
            s.starred.reset();
            s.starOrder.reset();
            return;
        }
        // A new star stands before all earlier ones.
        std::optional<qint64> smallest;
        for (const Session &other : std::as_const(project.sessions)) {
            // Only starred sessions that have an order take part. With orders 3 and 5 the new star
            // gets 2, and with none it gets -1.
            if (other.isStarred() && other.starOrder)
                smallest = std::min(smallest.value_or(*other.starOrder), *other.starOrder);
        }
        s.starred = true;
        s.starOrder = smallest.value_or(0) - 1;
    });
    if (!found)
        return;
    // This runs for unstarring as well, whenever the session was found.
    setJustStarred(sessionID);
    m_justStarredTimer.start();
}

void Workspace::moveStarredSession(
    const QUuid &sessionID, const QUuid &targetID, const QUuid &projectID)
{
    if (sessionID == targetID)
        return;
    const std::optional<Project> project = WorkspaceModel::project(projectID);
    if (!project)
        return;
    QList<QUuid> starred;
    for (const Session &s : project->orderedSessions()) {
        if (s.isStarred())
            starred.append(s.id);
    }
    // Nothing changes when the moved session is not among the starred ones.
    if (!starred.removeOne(sessionID))
        return;
    const qsizetype at = starred.indexOf(targetID);
    // The moved session takes the target's slot and pushes the target after it; an unknown target
    // puts it last. For starred A, B, C, moving C onto A gives C, A, B, which is stored as orders
    // 0, 1, 2.
    starred.insert(at < 0 ? starred.size() : at, sessionID);

    QList<Project> projects = ProjectStore::shared()->projects();
    Project &target = projects[WorkspaceModel::indexOf(projects, projectID)];
    for (qsizetype j = 0; j < starred.size(); ++j) {
        if (Session *s = target.session(starred[j]))
            s->starOrder = j;
    }
    ProjectStore::shared()->setProjects(projects);
}

void Workspace::renameSession(const QUuid &sessionID, const QUuid &projectID, const QString &title)
{
    const QString trimmed = title.trimmed();
    // A blank or whitespace-only title leaves the name unchanged.
    if (trimmed.isEmpty())
        return;
    changeSession(projectID, sessionID, [&](Session &s, Project &) { s.title = trimmed; });
}
