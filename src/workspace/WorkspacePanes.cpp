/*
 * Manages each project's right-column tabs (browser pages and files) and the left column's split
 * of sessions. Each change copies the project's ProjectState, edits its tab list, right split and
 * selected tab, and writes it back with setState. pruneRightPanes then drops tabs that are neither
 * shown nor holding unsaved edits, releasing their page or document. Closing can ask the user
 * through the ask hook. Closed tabs and browser pages go onto the store's recently closed list,
 * and reopenClosedTab takes from it the newest entry whose project still exists.
 */
#include "workspace/Workspace.h"

#include "panes/BrowserStore.h"
#include "panes/DocumentStore.h"
#include "platform/AppEvents.h"
#include "workspace/WorkspaceInternal.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// What a tab held goes with it: a browser page, or a file's open document.
void release(const Pane &pane)
{
    // A pane with neither a browser nor a file has nothing to release.
    if (const QUuid *browser = pane.browserID())
        BrowserStore::shared()->close(*browser);
    else if (const QUrl *file = pane.fileUrl())
        DocumentStore::shared()->close(*file);
}

} // namespace

void Workspace::open(const Pane &pane, const QUuid &projectID)
{
    setShowRightColumn(true);
    ProjectState s = state(projectID);
    // Opening a tab that is already there only selects it rather than adding a duplicate.
    if (!s.panes.contains(pane))
        s.panes.append(pane);
    // With a split showing, the new tab replaces the selected split member, or the last one when
    // the selection is not in the split. A tab already in the split stays where it is.
    if (s.rightSplit.size() >= 2 && !s.rightSplit.contains(pane)) {
        const qsizetype at = s.selectedPane ? s.rightSplit.indexOf(*s.selectedPane) : -1;
        s.rightSplit[at >= 0 ? at : s.rightSplit.size() - 1] = pane;
    }
    s.selectedPane = pane;
    setState(projectID, s);
    // Pruning after each open releases the tab that the new one pushed out of view.
    pruneRightPanes(projectID);
}

void Workspace::openInRightSplit(const Pane &pane, const QUuid &projectID)
{
    setShowRightColumn(true);
    ProjectState s = state(projectID);
    if (!s.panes.contains(pane))
        s.panes.append(pane);
    QList<Pane> shown = rightPanes(projectID);
    if (!shown.contains(pane)) {
        // The split grows up to MaxRightSplit; past that, the newest tab replaces the last slot.
        if (shown.size() < MaxRightSplit)
            shown.append(pane);
        else
            shown.last() = pane;
    }
    // A split of one is stored as empty, meaning no split.
    s.rightSplit = shown.size() >= 2 ? shown : QList<Pane>();
    s.selectedPane = pane;
    setState(projectID, s);
    pruneRightPanes(projectID);
}

void Workspace::pruneRightPanes(const QUuid &projectID)
{
    // Nothing is pruned for a project without stored state.
    if (!m_states.contains(projectID))
        return;
    const QList<Pane> shown = rightPanes(projectID);
    ProjectState s = state(projectID);
    QList<Pane> kept;
    for (const Pane &pane : std::as_const(s.panes)) {
        if (shown.contains(pane)) {
            kept.append(pane);
            continue;
        }
        // A file with unsaved edits keeps its tab so that the edits are never dropped silently.
        if (const QUrl *file = pane.fileUrl(); file && DocumentStore::shared()->isModified(*file)) {
            kept.append(pane);
            continue;
        }
        release(pane);
    }
    s.panes = kept;
    setState(projectID, s);
}

void Workspace::openInSplit(const QUuid &sessionID, const QUuid &projectID)
{
    // The left split holds sessions from any project as project and session pairs. It grows up to
    // MaxLeftSplit; past that, the last slot is replaced.
    QList<PaneRef> shown = leftPanes();
    const PaneRef ref{projectID, sessionID};
    if (!shown.contains(ref)) {
        if (shown.size() < MaxLeftSplit)
            shown.append(ref);
        else
            shown.last() = ref;
    }
    setLeftSplit(shown.size() >= 2 ? shown : QList<PaneRef>());
    selectSession(sessionID, projectID);
}

void Workspace::openURL(const QUrl &url, bool invert, bool beside)
{
    // With beside set, a fresh browser tab is always made in the selected project's right split,
    // whatever the internal or external preference.
    if (beside && m_selectedProjectID) {
        const QUuid id = QUuid::createUuid();
        openInRightSplit(Pane::browser(id), *m_selectedProjectID);
        BrowserStore::shared()->model(id)->go(url.toString(QUrl::FullyEncoded));
        focusColumn(3);
        return;
    }
    // invert flips the preference, so with useInternal true and invert true the link goes to the
    // external browser. With no selected project it also goes outside, and an unset hook drops it.
    const bool internal = invert != DisplayPreferences::useInternal(url);
    if (!internal || !m_selectedProjectID) {
        if (const auto &external = hooks().openExternally)
            external(url);
        return;
    }
    const QUuid projectID = *m_selectedProjectID;
    QUuid target;
    const std::optional<Pane> selected = state(projectID).selectedPane;
    // A selected browser tab is reused, so the link replaces its page; otherwise a new browser tab
    // is opened.
    if (selected && selected->browserID()) {
        target = *selected->browserID();
        setShowRightColumn(true);
    } else {
        target = QUuid::createUuid();
        open(Pane::browser(target), projectID);
    }
    BrowserStore::shared()->model(target)->go(url.toString(QUrl::FullyEncoded));
    focusColumn(3);
}

void Workspace::openFile(const QUrl &url, std::optional<int> line)
{
    if (!m_selectedProjectID)
        return;
    open(Pane::file(url), *m_selectedProjectID);
    if (!line)
        return;
    DocumentStore::shared()->setPendingReveal(url, *line);
    // After the views have had their turn to create the file's editor.
    QTimer::singleShot(
        0, AppEvents::shared(), [url, l = *line] { emit AppEvents::shared()->revealLine(url, l); });
}

void Workspace::closePane(const Pane &pane, const QUuid &projectID)
{
    if (!m_states.contains(projectID))
        return;
    ProjectState s = state(projectID);
    // Closing a tab that is not in the list changes and releases nothing.
    const qsizetype i = s.panes.indexOf(pane);
    if (i < 0)
        return;
    s.panes.removeAt(i);
    s.rightSplit.removeAll(pane);
    // One remaining split member means no split.
    if (s.rightSplit.size() < 2)
        s.rightSplit.clear();
    if (s.selectedPane == pane) {
        if (s.panes.isEmpty())
            s.selectedPane.reset();
        else
            s.selectedPane = s.panes[std::min(i, s.panes.size() - 1)];
    }
    setState(projectID, s);
    release(pane);
}

bool Workspace::closePaneAsking(const Pane &pane, const QUuid &projectID)
{
    if (const QUrl *file = pane.fileUrl(); file && DocumentStore::shared()->isModified(*file)) {
        WorkspaceHooks::Question question;
        question.message =
            QFileInfo(file->toLocalFile()).fileName() + QStringLiteral(" の変更を保存しますか？");
        question.buttons = {
            QStringLiteral("保存"), QStringLiteral("キャンセル"), QStringLiteral("保存しない")};
        const auto &ask = hooks().ask;
        // The buttons are Save, Cancel and Don't Save, in that order. 0 closes the tab only if
        // saving succeeds, and 2 closes it discarding the edits. Cancel, dismissal or an unset
        // hook keeps the tab and returns false.
        const int answer = ask ? ask(question) : -1;
        if (answer == 0) {
            if (!DocumentStore::shared()->save(*file))
                return false;
        } else if (answer != 2) {
            return false;
        }
    }
    closePane(pane, projectID);
    return true;
}

bool Workspace::closeSelectedRightPane()
{
    if (!m_showRightColumn || !m_selectedProjectID)
        return false;
    const std::optional<Pane> selected = state(*m_selectedProjectID).selectedPane;
    if (!selected)
        return false;
    // Returns true once a selected tab exists, even when the user cancels the close.
    closePaneAsking(*selected, *m_selectedProjectID);
    return true;
}

bool Workspace::closeFocusedPane()
{
    // Only column 2 acts on the focused session; any other active column closes the selected right
    // tab instead.
    if (m_activeColumn != 2)
        return closeSelectedRightPane();
    const std::optional<PaneRef> focused = focusedPane();
    if (!focused)
        return false;
    const std::optional<Project> project = WorkspaceModel::project(focused->project);
    if (!project || !project->session(focused->session))
        return false;
    // No session is closed here. The only effect is hiding the left column, and only after the
    // user picks the first button.
    WorkspaceHooks::Question question;
    question.message = QStringLiteral("チャット・ターミナルのカラムを隠しますか？");
    question.informative = QStringLiteral(
        "隠すだけで、チャットもターミナルも閉じません（動いているものはそのまま動きます）。⌥⌘1 "
        "か、左の一覧で選ぶと、元の並びのまま出ます。");
    question.buttons = {QStringLiteral("隠す"), QStringLiteral("キャンセル")};
    const auto &ask = hooks().ask;
    if (ask && ask(question) == 0) {
        setShowLeftColumn(false);
        focusColumn(3);
    }
    // True means the request was handled, even when the user cancels.
    return true;
}

void Workspace::closePane(const QUuid &sessionID, const QUuid &projectID)
{
    const PaneRef ref{projectID, sessionID};
    QList<PaneRef> shown = leftPanes();
    shown.removeAll(ref);
    // Focus is checked against the layout from before setLeftSplit changes it.
    const bool wasFocused = focusedPane() == ref;
    setLeftSplit(shown.size() >= 2 ? shown : QList<PaneRef>());
    if (!wasFocused)
        return;
    // Focus moves to the first remaining split member; with none left, the project's selected
    // session is cleared.
    if (!shown.isEmpty())
        selectSession(shown.first().session, shown.first().project);
    else
        setSelectedSession(projectID, std::nullopt);
}

void Workspace::closeTab(const QUuid &sessionID, const QUuid &projectID)
{
    const std::optional<Project> project = WorkspaceModel::project(projectID);
    const Session *session = project ? project->session(sessionID) : nullptr;
    if (!session)
        return;
    // The session is recorded before it goes so reopenClosedTab can restore it. Terminals are
    // closed and other sessions archived.
    ProjectStore::shared()->recentlyClosed().append(ClosedItem::tab(projectID, *session));
    if (session->isTerminal())
        closeSession(sessionID, projectID);
    else
        archiveSession(sessionID, projectID);
}

void Workspace::reopenClosedTab()
{
    QList<ClosedItem> &closed = ProjectStore::shared()->recentlyClosed();
    // Entries whose project no longer exists are discarded and the next older one is tried; an
    // emptied list ends in a beep.
    while (!closed.isEmpty()) {
        const ClosedItem item = closed.takeLast();
        if (const auto *browser = std::get_if<ClosedItem::Browser>(&item.item)) {
            if (!WorkspaceModel::project(browser->projectID))
                continue;
            const QUuid id = QUuid::createUuid();
            open(Pane::browser(id), browser->projectID);
            BrowserStore::shared()->model(id)->go(browser->address);
            return;
        }
        // Any entry that is not a browser is taken to be a tab.
        const auto &tab = std::get<ClosedItem::Tab>(item.item);
        QList<Project> projects = ProjectStore::shared()->projects();
        const int p = WorkspaceModel::indexOf(projects, tab.projectID);
        if (p < 0)
            continue;
        // A session still in the project is unarchived; one no longer there, such as a closed
        // terminal, is added back from the saved copy. Either way it becomes the most recently
        // active.
        if (Session *existing = projects[p].session(tab.session.id)) {
            existing->archived.reset();
            existing->lastActive = QDateTime::currentDateTimeUtc();
        } else {
            Session session = tab.session;
            session.lastActive = QDateTime::currentDateTimeUtc();
            projects[p].sessions.append(session);
        }
        ProjectStore::shared()->setProjects(projects);
        selectSession(tab.session.id, tab.projectID);
        return;
    }
    if (const auto &beep = hooks().beep)
        beep();
}

std::optional<Workspace::ChatBeside> Workspace::chatBeside(const QUuid &browserID)
{
    const Pane browser = Pane::browser(browserID);
    const QList<Project> projects = ProjectStore::shared()->projects();
    // Searches every live workspace and project for tabs holding this browser. It tries the
    // selected session first and then those from panes(), returning the first chat that is not
    // archived.
    for (Workspace *w : live()) {
        for (const Project &project : projects) {
            const ProjectState s = w->state(project.id);
            if (!s.panes.contains(browser))
                continue;
            QList<QUuid> candidates;
            if (s.selectedSession)
                candidates.append(*s.selectedSession);
            candidates += w->panes(project.id);
            for (const QUuid &id : std::as_const(candidates)) {
                const Session *session = project.session(id);
                if (session && session->isChat() && !session->isArchived())
                    return ChatBeside{w, project, *session};
            }
        }
    }
    return std::nullopt;
}

void Workspace::closeBrowserAfterSend(const QUuid &browserID, const QUuid &projectID)
{
    const Pane pane = Pane::browser(browserID);
    if (!state(projectID).panes.contains(pane))
        return;
    const std::optional<QString> address = BrowserStore::shared()->address(browserID);
    // Only a page with a known, non-empty address is kept for reopening.
    if (address && !address->isEmpty())
        ProjectStore::shared()->recentlyClosed().append(ClosedItem::browser(projectID, *address));
    closePane(pane, projectID);
}
