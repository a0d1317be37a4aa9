#pragma once

#include "workspace/Project.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class ColumnSplit;
class EmptyWorkspace;
class KYStatusBar;
class QHBoxLayout;
class QVBoxLayout;
class Workspace;

// The content of one window: the project list, the working area (two columns, or the empty
// workspace while no project is selected), the file list, the status bar, the quick-open
// overlay and the window's sheets. It lays out what its workspace says and rebuilds itself
// whole when the text size changes.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ProjectListWidth = 232;
    static constexpr int FileListWidth = 260;
    static constexpr int BothColumnsMinimum = 541; // what the column split needs for both sides
    static constexpr int OneColumnMinimum = 300;
    static constexpr int CollapsedInset = 78; // clear of the window's corner controls
    static constexpr int QuickOpenTop = 70;
    static inline const QString SplitKey = QStringLiteral("columnSplit");
    static constexpr double SplitDefault = 0.5;
    static inline const QString SetupDoneKey = QStringLiteral("setupWizardDone");
    static constexpr int FirstRunStepMs = 400;
    static constexpr int SetupOfferMs = 600;

    struct Shown
    {
        bool projects = true;
        bool files = true;
        bool left = true;
        bool right = true;
        bool projectSelected = false;
    };
    // The smallest width of the content; `widthFactor` is 1 at the small text size, else 1.25.
    static int minimumWidthFor(const Shown &shown, double widthFactor);

    enum class Sheet {
        None,
        Onboarding,
        TextScale,
        RestoreChats,
        Setup,
        RemoteSettings,
        OpenProject
    };
    Q_ENUM(Sheet)

    explicit ContentView(Workspace &workspace, QWidget *parent = nullptr);
    ~ContentView() override;

    Workspace &workspace() const { return m_workspace; }
    int scaleVersion() const { return m_scaleVersion; }
    bool askScale() const { return m_askScale; }

    // What is on screen now (tests and the window use these).
    QWidget *projectSidebar() const { return m_sidebar; }
    QWidget *fileSidebar() const { return m_fileSidebar; }
    QWidget *leftColumn() const { return m_left; }
    QWidget *rightColumn() const { return m_right; }
    ColumnSplit *split() const { return m_split; }
    EmptyWorkspace *emptyWorkspace() const { return m_empty; }
    KYStatusBar *statusBar() const { return m_statusBar; }
    QWidget *quickOpenOverlay() const { return m_overlay; }
    Sheet presentedSheet() const { return m_presented; }
    QDialog *sheetDialog() const { return m_sheetDialog; }
    // The leading inset the left column was built with.
    int leftInset() const { return m_leftInset; }
    // The view registered as focus column 1 to 4, when shown.
    QWidget *focusColumnView(int column) const;

    // Opens a link the way a view inside the window does: web and file links go to the
    // workspace (Alt inverts where it opens, Ctrl opens it beside); false for other schemes.
    bool openLink(const QUrl &url, Qt::KeyboardModifiers modifiers);

    // Launch options are applied once per process; tests start over.
    static void forgetLaunchOptionsForTesting();

    // The content view of the window in front (the active one, else the one last active).
    static ContentView *front();

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void relayout();
    void layoutWorkingArea(const std::optional<Project> &project);
    void updateStatusBar();
    void updateOverlay();
    void updateSheets();
    void presentSheet(Sheet sheet);
    void dismissSheet(Sheet sheet);
    bool sheetWanted(Sheet sheet) const;
    void focusColumn(int column, int attempt);
    void recordFrame(QWidget *view);
    void firstAppearance();
    void afterConsent();
    void afterTextScale();
    bool isBenchCopy() const;

    Workspace &m_workspace;
    int m_scaleVersion = 0;
    bool m_askScale = false;
    bool m_appeared = false;

    QWidget *m_body = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_sidebar = nullptr;
    QWidget *m_sidebarDivider = nullptr;
    QWidget *m_working = nullptr;
    EmptyWorkspace *m_empty = nullptr;
    ColumnSplit *m_split = nullptr;
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
    int m_leftInset = 0;
    QWidget *m_fileDivider = nullptr;
    QWidget *m_fileSidebar = nullptr;
    std::optional<QUuid> m_columnsProject; // the project the columns and file list were built for
    KYStatusBar *m_statusBar = nullptr;
    QWidget *m_overlay = nullptr;

    Sheet m_presented = Sheet::None;
    QPointer<QDialog> m_sheetDialog;
};
