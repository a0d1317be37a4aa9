/*
 * Manages a project's sessions (chats and terminals) held in the shared ProjectStore: creating,
 * selecting, closing, archiving, revealing, restoring and importing them. Each change copies the
 * whole project list, edits the copy and writes it back with setProjects. The per-window selection
 * lives in m_states, the left split and m_recentSessions. selectSession is the common end point of
 * most paths. It keeps the left split, selection, read marks and recent order in step, then defers
 * the reaper hook to a later event-loop turn. The static locate and openSessions look across every
 * live window.
 */
#include "workspace/Workspace.h"

#include "agents/catalog/AgentPreferences.h"
#include "agents/model/ChatArchive.h"
#include "agents/session/ChatStore.h"
#include "agents/session/ReadPositionStore.h"
#include "chat/transcript/ChatHostStore.h"
#include "panes/TerminalStore.h"
#include "remote/RemoteTerminalStore.h"
#include "workspace/WorkspaceInternal.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>

namespace {

// All session timestamps are taken in UTC, so they compare and store without zone offsets.
QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// An internet date-time with fractional seconds; anything else (no fraction, no zone) is no
// time at all.
std::optional<QDateTime> parseZedTime(const QString &text)
{
    // Built once and shared by every call. The fraction may have any number of digits, which are
    // cut or padded to milliseconds below.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})\.(\d+)(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Pads then truncates to exactly three digits: a fraction "7" becomes "700" and "123456"
    // becomes "123", so Qt's millisecond parser always gets a form it accepts.
    const QString millis = (m.captured(2) + QStringLiteral("00")).left(3);
    QDateTime time =
        QDateTime::fromString(m.captured(1) + u'.' + millis + m.captured(3), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

// Collapses separators and "." or ".." parts, so "/a/b/" and "/a/./b" both compare equal to
// "/a/b".
QString standardized(const QString &path)
{
    return QDir::cleanPath(path);
}

} // namespace

// Silently does nothing when the project is gone; otherwise the session goes at the end of the
// project's list.
void Workspace::appendSession(const QUuid &projectID, const Session &session)
{
    QList<Project> projects = ProjectStore::shared()->projects();
    const int i = WorkspaceModel::indexOf(projects, projectID);
    if (i < 0)
        return;
    projects[i].sessions.append(session);
    ProjectStore::shared()->setProjects(projects);
}

void Workspace::setSelectedSession(const QUuid &projectID, const std::optional<QUuid> &sessionID)
{
    ProjectState s = state(projectID);
    s.selectedSession = sessionID;
    setState(projectID, s);
}

// Creates a session with a fresh id and selects it. It then opens the left column and moves focus
// to column 2, which presumably holds the session view. Nothing happens when the project does not
// exist.
void Workspace::addSession(Session::Kind kind,
    const QUuid &projectID,
    const std::optional<QString> &title,
    const std::optional<QString> &startCommand,
    const std::optional<AgentKind> &agent)
{
    const std::optional<Project> project = WorkspaceModel::project(projectID);
    if (!project)
        return;
    Session session;
    session.id = QUuid::createUuid();
    session.kind = kind;
    if (title) {
        session.title = *title;
    } else {
        const QString word =
            kind == Session::Kind::Chat ? QStringLiteral("チャット") : QStringLiteral("ターミナル");
        // Counts every existing session of the same kind, archived ones included. With two
        // terminals already present the new one is titled with the word and " 3"; with none it
        // gets the bare word.
        const auto n = std::count_if(project->sessions.cbegin(),
            project->sessions.cend(),
            [kind](const Session &s) { return s.kind == kind; });
        session.title = n == 0 ? word : word + u' ' + QString::number(n + 1);
    }
    session.startCommand = startCommand;
    // Only chats carry an agent and mode; an explicit agent wins over the remembered last one, but
    // the mode always comes from preferences.
    if (kind == Session::Kind::Chat) {
        session.agent = agent ? *agent : AgentPreferences::lastAgent();
        session.mode = AgentPreferences::lastMode();
    }
    session.lastActive = now();
    appendSession(projectID, session);

    selectSession(session.id, projectID);
    setShowLeftColumn(true);
    setActiveColumn(2);
    focusResponder(2);
}

// Like addSession for terminals, but returns the new session and does not select it, focus
// anything or change columns.
std::optional<Session> Workspace::addTerminal(
    const QUuid &projectID, const QString &title, const std::optional<QString> &startCommand)
{
    if (!WorkspaceModel::project(projectID))
        return std::nullopt;
    Session session;
    session.id = QUuid::createUuid();
    session.kind = Session::Kind::Terminal;
    session.title = title;
    session.startCommand = startCommand;
    session.lastActive = now();
    appendSession(projectID, session);
    return session;
}

// When the left side shows a split of two or more panes and the session is not already in it, the
// session replaces the focused pane's slot, or slot 0 when no pane of the split has focus. A
// session already in the split is left where it is.
void Workspace::selectSession(const QUuid &sessionID, const QUuid &projectID)
{
    const PaneRef ref{projectID, sessionID};
    if (m_leftSplit.size() >= 2 && !m_leftSplit.contains(ref)) {
        QList<PaneRef> split = m_leftSplit;
        const std::optional<PaneRef> focused = focusedPane();
        const qsizetype at = focused ? split.indexOf(*focused) : -1;
        split[at >= 0 ? at : 0] = ref;
        setLeftSplit(split);
    }
    setSelectedProjectID(projectID);
    setSelectedSession(projectID, sessionID);
    markRead(sessionID, projectID);
    // Moves the session to the front of the recent list, removing any earlier entry so each id
    // appears once.
    m_recentSessions.removeAll(sessionID);
    m_recentSessions.prepend(sessionID);
    // A zero-delay single shot runs the reaper after the current event finishes, so it sees the
    // new selection; the hook may be unset, in which case nothing runs.
    QTimer::singleShot(0, this, [] {
        if (const auto &reap = hooks().runReaper)
            reap();
    });
    setShowLeftColumn(true);
}

// Tears down everything running or cached for a session, both local and remote terminals, the chat
// and its archive, and clears its read position. The session record itself and the chat host entry
// are left to the caller.
void Workspace::stopSession(const QUuid &sessionID)
{
    RemoteTerminalStore::shared()->close(sessionID);
    TerminalStore::shared()->close(sessionID);
    ChatStore::shared()->remove(sessionID);
    ChatArchive::remove(sessionID);
    ReadPositionStore::shared()->set(std::nullopt, sessionID);
}

void Workspace::closeSession(const QUuid &sessionID, const QUuid &projectID)
{
    // Only a session of this project is stopped and deleted: a wrong pairing must not cost
    // another project's chat its history.
    std::optional<Project> project = WorkspaceModel::project(projectID);
    if (!project || !project->session(sessionID))
        return;

    // The chat host entry is removed here as well, unlike in stopSession.
    stopSession(sessionID);
    ChatHostStore::shared()->remove(sessionID);

    QList<Project> projects = ProjectStore::shared()->projects();
    const int p = WorkspaceModel::indexOf(projects, projectID);
    QList<Session> &sessions = projects[p].sessions;
    // Remembers the removed session's position k before removal, so the neighbour that slides into
    // that slot can be selected.
    qsizetype k = 0;
    for (; k < sessions.size() && sessions[k].id != sessionID; ++k) { }
    sessions.removeIf([&](const Session &s) { return s.id == sessionID; });
    const QList<Session> remaining = sessions;
    ProjectStore::shared()->setProjects(projects);

    // Selection only moves when the closed session was the selected one.
    const auto it = m_states.constFind(projectID);
    if (it == m_states.cend() || it->selectedSession != sessionID)
        return;
    std::optional<QUuid> next;
    // Picks the session now at the same index, clamped to the end. From [A, B, C], closing B
    // selects C; closing C selects B; closing the only session clears the selection.
    if (!remaining.isEmpty())
        next = remaining[std::min(k, remaining.size() - 1)].id;
    setSelectedSession(projectID, next);
}

// Archiving drops the chat's live state but leaves terminals running and keeps the session in the
// project, only flagged.
void Workspace::archiveSession(const QUuid &sessionID, const QUuid &projectID)
{
    std::optional<Project> project = WorkspaceModel::project(projectID);
    if (!project || !project->session(sessionID))
        return;
    ChatStore::shared()->remove(sessionID);
    ChatHostStore::shared()->remove(sessionID);
    changeSession(projectID, sessionID, [](Session &s, Project &) { s.archived = true; });

    const auto it = m_states.constFind(projectID);
    if (it == m_states.cend() || it->selectedSession != sessionID)
        return;
    std::optional<QUuid> next;
    // Re-reads the project because changeSession has just rewritten it. The first unarchived
    // session in list order is selected, or none if all are archived.
    const QList<Session> sessions = WorkspaceModel::project(projectID)->sessions;
    for (const Session &s : sessions) {
        if (!s.isArchived()) {
            next = s.id;
            break;
        }
    }
    setSelectedSession(projectID, next);
}

// Marks the session active now so it sorts as freshly used, then selects it only when
// changeSession found it.
void Workspace::unarchiveSession(const QUuid &sessionID, const QUuid &projectID)
{
    const bool found = changeSession(projectID, sessionID, [](Session &s, Project &) {
        s.archived.reset();
        s.lastActive = now();
    });
    if (found)
        selectSession(sessionID, projectID);
}

// Looks up a session by its conversation id across all projects first, unarchiving and selecting
// the first match. An empty id skips this search. Failing that it selects a project whose cleaned
// path equals the given one. Returns false when neither matches or no path is given.
bool Workspace::reveal(
    const std::optional<QString> &conversationID, const std::optional<QString> &projectPath)
{
    if (conversationID && !conversationID->isEmpty()) {
        for (const Project &project : ProjectStore::shared()->projects()) {
            for (const Session &session : project.sessions) {
                if (session.conversationID != *conversationID)
                    continue;
                if (session.isArchived()) {
                    // A followed link stores false here, unlike unarchiving, which drops it.
                    changeSession(
                        project.id, session.id, [](Session &s, Project &) { s.archived = false; });
                }
                selectSession(session.id, project.id);
                return true;
            }
        }
    }
    if (!projectPath)
        return false;
    const QString wanted = standardized(*projectPath);
    for (const Project &project : ProjectStore::shared()->projects()) {
        if (standardized(project.path) == wanted) {
            setSelectedProjectID(project.id);
            return true;
        }
    }
    return false;
}

void Workspace::restoreChat(
    const QString &conversationID, const QString &title, const QString &projectPath, bool fork)
{
    // Unlike reveal, the project path must match exactly, without cleaning; with no match nothing
    // is created.
    std::optional<QUuid> projectID;
    for (const Project &project : ProjectStore::shared()->projects()) {
        if (project.path == projectPath) {
            projectID = project.id;
            break;
        }
    }
    if (!projectID)
        return;
    Session chat;
    chat.id = QUuid::createUuid();
    chat.kind = Session::Kind::Chat;
    chat.title = title;
    // Restored chats always use AgentKind::Claude, whatever agent was last used.
    chat.agent = AgentKind::Claude;
    chat.mode = AgentPreferences::lastMode();
    chat.conversationID = conversationID;
    chat.originalConversationID = conversationID;
    chat.importedFrom = QStringLiteral("戻したチャット");
    // With fork set the stored conversation is marked to be forked when resumed.
    if (fork)
        chat.forkOnResume = true;
    chat.lastActive = now();
    appendSession(*projectID, chat);
    selectSession(chat.id, *projectID);
}

// Adds one chat per thread in a single store write. A thread whose folder matches no project path
// exactly gets a new project holding only an id and that path. Later threads with the same folder
// then find and reuse it.
void Workspace::importChats(const QList<ZedImport::Thread> &threads)
{
    QList<Project> projects = ProjectStore::shared()->projects();
    const AgentMode mode = AgentPreferences::lastMode();
    for (const ZedImport::Thread &thread : threads) {
        auto it = std::find_if(projects.begin(), projects.end(), [&](const Project &p) {
            return p.path == thread.folder;
        });
        if (it == projects.end()) {
            Project project;
            project.id = QUuid::createUuid();
            project.path = thread.folder;
            projects.append(project);
            it = projects.end() - 1;
        }
        Session chat;
        chat.id = QUuid::createUuid();
        chat.kind = Session::Kind::Chat;
        chat.title = thread.title;
        chat.agent = thread.agent;
        chat.mode = mode;
        chat.conversationID = thread.sessionID;
        chat.originalConversationID = thread.sessionID;
        chat.importedFrom = QStringLiteral("これまでのエディタ");
        if (thread.agent == AgentKind::Claude)
            chat.forkOnResume = true;
        // lastActive stays empty when the thread's time is not in the accepted form.
        chat.lastActive = parseZedTime(thread.updated);
        it->sessions.append(chat);
    }
    ProjectStore::shared()->setProjects(projects);
    // A project is only auto-selected when the window had none; the first project in the list is
    // chosen, not necessarily an imported one.
    if (!m_selectedProjectID && !projects.isEmpty())
        setSelectedProjectID(projects.first().id);
}

// Returns the first live window, not necessarily the one showing the project, together with the
// project owning the session. The result is empty when no window is live or no project holds the
// session.
std::optional<Workspace::Location> Workspace::locate(const QUuid &sessionID)
{
    const QList<Workspace *> workspaces = live();
    if (workspaces.isEmpty())
        return std::nullopt;
    for (const Project &project : ProjectStore::shared()->projects()) {
        if (project.session(sessionID))
            return Location{workspaces.first(), project};
    }
    return std::nullopt;
}

// Unions, over every live window, the sessions in the left split and each project's selected
// session; a session open in several windows appears once.
QSet<QUuid> Workspace::openSessions()
{
    QSet<QUuid> open;
    for (Workspace *w : live()) {
        for (const PaneRef &ref : std::as_const(w->m_leftSplit))
            open.insert(ref.session);
        for (const ProjectState &s : std::as_const(w->m_states)) {
            if (s.selectedSession)
                open.insert(*s.selectedSession);
        }
    }
    return open;
}
