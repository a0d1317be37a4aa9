#pragma once

#include "agents/history/ZedImport.h"
#include "editor/MarkdownMode.h"
#include "workspace/DisplayPreferences.h"
#include "workspace/Project.h"
#include "workspace/ProjectState.h"
#include "workspace/WorkspaceHooks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <tuple>

// The controller of one window: which project it shows, which chat or terminal of each project
// is in front, the right-column tabs and both splits, the column that has the keyboard, which
// columns and sheets are shown. The model itself lives in the shared project store; every
// action on projects, sessions and panes goes through here. GUI thread only.
//
// Columns: 1 the project list, 2 chats and terminals, 3 files, pages, diffs and issues, 4 the
// file list.
class Workspace : public QObject
{
    Q_OBJECT
public:
    // `focus` is the project the window was opened for; none for the main window.
    explicit Workspace(const std::optional<QUuid> &focus = std::nullopt, QObject *parent = nullptr);
    ~Workspace() override;

    static constexpr int SaveDelayMs = 1500;
    static constexpr int JustStarredMs = 1200;
    static constexpr int MaxLeftSplit = 4;
    static constexpr int MaxRightSplit = 3;
    static constexpr int RightTabCount = 5;

    // "windowState.<focus UUID>" or "windowState.main", prefixed "bench." for a benchmark copy
    // (an executable below ".../build/bench/"), which keeps its own layouts.
    static QString stateKeyFor(const std::optional<QUuid> &focus, const QString &executablePath);
    QString stateKey() const { return m_stateKey; }

    // Every live workspace; entries vanish when a workspace is destroyed. No order to rely on.
    static QList<Workspace *> live();
    // What the windows and the services outside leave to the UI; see WorkspaceHooks.
    static WorkspaceHooks &hooks();
    // Connects the services of other subsystems that find chats through the workspaces.
    static void installServices();

    // ---- Published state: each setter announces `changed` (and its own signal) on change.
    std::optional<QUuid> selectedProjectID() const { return m_selectedProjectID; }
    void setSelectedProjectID(const std::optional<QUuid> &id);
    QHash<QUuid, ProjectState> states() const { return m_states; }
    void setStates(const QHash<QUuid, ProjectState> &states);
    void setState(const QUuid &projectID, const ProjectState &state);
    QList<PaneRef> leftSplit() const { return m_leftSplit; }
    void setLeftSplit(const QList<PaneRef> &split);
    int activeColumn() const { return m_activeColumn; }
    void setActiveColumn(int column);
    bool showProjects() const { return m_showProjects; }
    void setShowProjects(bool show);
    QSet<QUuid> collapsed() const { return m_collapsed; }
    void setCollapsed(const QSet<QUuid> &collapsed);
    bool showRestore() const { return m_showRestore; }
    void setShowRestore(bool show);
    bool showSetup() const { return m_showSetup; }
    void setShowSetup(bool show);
    bool showOpenProject() const { return m_showOpenProject; }
    void setShowOpenProject(bool show);
    bool showRemote() const { return m_showRemote; }
    void setShowRemote(bool show);
    bool showNewChat() const { return m_showNewChat; }
    void setShowNewChat(bool show);
    bool showFiles() const { return m_showFiles; }
    void setShowFiles(bool show);
    bool showLeftColumn() const { return m_showLeftColumn; }
    void setShowLeftColumn(bool show);
    bool showRightColumn() const { return m_showRightColumn; }
    void setShowRightColumn(bool show);
    bool quickOpen() const { return m_quickOpen; }
    void setQuickOpen(bool show);
    int rightTab() const { return m_rightTab; }
    void setRightTab(int tab);
    QHash<QUrl, MarkdownMode> markdownModes() const { return m_markdownModes; }
    void setMarkdownModes(const QHash<QUrl, MarkdownMode> &modes);
    std::optional<QUuid> justStarred() const { return m_justStarred; }
    void setJustStarred(const std::optional<QUuid> &id);
    std::optional<QUuid> sidebarReveal() const { return m_sidebarReveal; }
    void setSidebarReveal(const std::optional<QUuid> &id);

    // ---- Plain state: writing it redraws nothing and saves nothing.
    QHash<int, QRectF> &columnFrames() { return m_columnFrames; }
    QHash<PaneRef, QRectF> &leftPaneFrames() { return m_leftPaneFrames; }
    QHash<Pane, QRectF> &rightPaneFrames() { return m_rightPaneFrames; }
    QObject *window() const { return m_window; }
    void setWindow(QObject *window) { m_window = window; }
    QList<QUuid> recentSessions() const { return m_recentSessions; }
    QString quickOpenSeed() const { return m_quickOpenSeed; }
    void setQuickOpenSeed(const QString &seed) { m_quickOpenSeed = seed; }

    // ---- Derived views, computed afresh on every read.
    // The project's state, or an empty one; never creates an entry.
    ProjectState state(const QUuid &projectID) const;
    std::optional<Project> selectedProject() const;
    std::optional<PaneRef> focusedPane() const;
    // The left column: the split's live entries when two or more, else the focused pane.
    QList<PaneRef> leftPanes() const;
    // The right column of a project: its split when two or more, else the selected tab.
    QList<Pane> rightPanes(const QUuid &projectID) const;
    // The sessions of this project that the left column shows.
    QList<QUuid> panes(const QUuid &projectID) const;

    // ---- Saved window state.
    void saveWindowState();
    void restoreWindowState();
    bool savePending() const { return m_saveTimer.isActive(); }

    // ---- Keyboard focus across the columns.
    // Shows the column and gives it the keyboard; other numbers do nothing.
    void focusColumn(int column);
    // Asks the window to move the keyboard into the column's view.
    void focusResponder(int column, int attempt = 0);

    // ---- Panes.
    void open(const Pane &pane, const QUuid &projectID);
    void openInRightSplit(const Pane &pane, const QUuid &projectID);
    void openInSplit(const QUuid &sessionID, const QUuid &projectID);
    void openURL(const QUrl &url, bool invert, bool beside);
    void openFile(const QUrl &url, std::optional<int> line = std::nullopt);
    void pruneRightPanes(const QUuid &projectID);
    void closePane(const Pane &pane, const QUuid &projectID);
    bool closePaneAsking(const Pane &pane, const QUuid &projectID);
    bool closeSelectedRightPane();
    bool closeFocusedPane();
    void closePane(const QUuid &sessionID, const QUuid &projectID);
    void closeTab(const QUuid &sessionID, const QUuid &projectID);
    void reopenClosedTab();
    struct ChatBeside
    {
        Workspace *workspace;
        Project project;
        Session session;
    };
    static std::optional<ChatBeside> chatBeside(const QUuid &browserID);
    void closeBrowserAfterSend(const QUuid &browserID, const QUuid &projectID);

    // ---- Sessions.
    void addSession(Session::Kind kind,
        const QUuid &projectID,
        const std::optional<QString> &title = std::nullopt,
        const std::optional<QString> &startCommand = std::nullopt,
        const std::optional<AgentKind> &agent = std::nullopt);
    std::optional<Session> addTerminal(const QUuid &projectID,
        const QString &title,
        const std::optional<QString> &startCommand = std::nullopt);
    void selectSession(const QUuid &sessionID, const QUuid &projectID);
    void closeSession(const QUuid &sessionID, const QUuid &projectID);
    void archiveSession(const QUuid &sessionID, const QUuid &projectID);
    void unarchiveSession(const QUuid &sessionID, const QUuid &projectID);
    bool reveal(
        const std::optional<QString> &conversationID, const std::optional<QString> &projectPath);
    void restoreChat(
        const QString &conversationID, const QString &title, const QString &projectPath, bool fork);
    void importChats(const QList<ZedImport::Thread> &threads);
    struct Location
    {
        Workspace *workspace;
        Project project;
    };
    static std::optional<Location> locate(const QUuid &sessionID);
    static QSet<QUuid> openSessions();

    // ---- Session marks.
    void markRead(const QUuid &sessionID, const QUuid &projectID);
    void markUnread(const QUuid &sessionID, const QUuid &projectID);
    // Stamps activity; a reply nobody sees (inactive application, or no window showing the
    // chat in its left column) marks the chat unread.
    static void touch(const QUuid &sessionID, bool replied);
    void toggleSessionStar(const QUuid &sessionID, const QUuid &projectID);
    void moveStarredSession(const QUuid &sessionID, const QUuid &targetID, const QUuid &projectID);
    void renameSession(const QUuid &sessionID, const QUuid &projectID, const QString &title);

    // ---- Projects.
    void addProject(const QString &folder);
    void addProjectWithPanel();
    void removeProject(const QUuid &projectID);
    void revealInSidebar(const QUuid &sessionID, const QUuid &projectID);
    void revealProjectInSidebar(const QUuid &projectID);
    // Opens the project's folder in the file manager (through the UI's hook).
    void revealInFileManager(const QUuid &projectID);
    void collapseAll();
    void toggleStar(const QUuid &projectID);
    void moveProject(const QUuid &projectID, const QUuid &beforeID);
    void moveProject(const QUuid &projectID, int offset);

    // ---- Orderings, stepping and switcher lists.
    QList<Project> sortedProjects() const;
    QList<std::pair<Project, Session>> navigationOrder() const;
    struct SwitchEntry
    {
        QUuid projectID;
        QString projectName;
        Session session;
    };
    struct SwitcherColumn
    {
        QUuid projectID;
        QString name;
        QList<Session> sessions;
    };
    QList<SwitchEntry> switcherEntries(SwitcherOrder order) const;
    QList<SwitcherColumn> switcherColumns() const;
    void cycleSession(bool forward);

    // The folder's name, as lists show a project.
    static QString projectName(const Project &project);

signals:
    // Any published change, and every change of the project list.
    void changed();
    void selectedProjectIDChanged();
    void statesChanged();
    void leftSplitChanged();
    void activeColumnChanged();
    void showProjectsChanged();
    void collapsedChanged();
    void showRestoreChanged();
    void showSetupChanged();
    void showOpenProjectChanged();
    void showRemoteChanged();
    void showNewChatChanged();
    void showFilesChanged();
    void showLeftColumnChanged();
    void showRightColumnChanged();
    void quickOpenChanged();
    void rightTabChanged();
    void markdownModesChanged();
    void justStarredChanged();
    void sidebarRevealChanged();
    // The window should move the keyboard into this column's view.
    void focusRequested(int column);
    // The window's layout was written to the defaults store.
    void windowStateSaved();

private:
    template <typename T> void publish(T &field, const T &value, void (Workspace::*signal)());

    // Finds the project and its session and changes the session in a copy of the list, which
    // is assigned back; false (and nothing changes) when either is missing.
    template <typename F>
    static bool changeSession(const QUuid &projectID, const QUuid &sessionID, F &&change);
    void setSelectedSession(const QUuid &projectID, const std::optional<QUuid> &sessionID);
    void appendSession(const QUuid &projectID, const Session &session);
    void stopSession(const QUuid &sessionID);
    QList<Project> sortedAllProjects() const;
    QList<Session> switcherSessions(const Project &project) const;

    QString m_stateKey;
    std::optional<QUuid> m_selectedProjectID;
    QHash<QUuid, ProjectState> m_states;
    QList<PaneRef> m_leftSplit;
    int m_activeColumn = 2;
    QHash<int, QRectF> m_columnFrames;
    QHash<PaneRef, QRectF> m_leftPaneFrames;
    QHash<Pane, QRectF> m_rightPaneFrames;
    QPointer<QObject> m_window;
    bool m_showProjects = true;
    QSet<QUuid> m_collapsed;
    bool m_showRestore = false;
    bool m_showSetup = false;
    bool m_showOpenProject = false;
    bool m_showRemote = false;
    bool m_showNewChat = false;
    bool m_showFiles = true;
    bool m_showLeftColumn = true;
    bool m_showRightColumn = true;
    QList<QUuid> m_recentSessions;
    bool m_quickOpen = false;
    QString m_quickOpenSeed;
    int m_rightTab = 0;
    QHash<QUrl, MarkdownMode> m_markdownModes;
    std::optional<QUuid> m_justStarred;
    std::optional<QUuid> m_sidebarReveal;

    QTimer m_saveTimer;
    QTimer m_justStarredTimer;
};
