/*
 * Builds one window's content from its Workspace: the project list, the working area, the file
 * list, the status bar, the quick-open overlay and at most one sheet at a time. Views owned by
 * other subsystems come from the ContentNeighbours::shared() factories; this view parents them
 * into its body and drops them with discard. Workspace signals drive relayout, updateOverlay and
 * updateSheets, while a text scale change replaces the whole body through rebuild. Event filters
 * on the four focus columns record their global frames into the workspace, and focusColumn uses
 * the same 1 to 4 numbering. A first run moves from showEvent through firstAppearance, consent and
 * text scale to the setup wizard, keyed on SetupDoneKey in Defaults.
 */
#include "app/ContentView.h"

#include "app/ColumnSplit.h"
#include "app/ContentNeighbours.h"
#include "app/EmptyWorkspace.h"
#include "app/GitInfo.h"
#include "app/IconButton.h"
#include "app/KYLabel.h"
#include "app/KYPanelDivider.h"
#include "app/KYStatusBar.h"
#include "app/Symbols.h"
#include "app/TextScale.h"
#include "app/TextScalePicker.h"
#include "app/VOVezozDesign.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Together with FocusAttempts, focusColumn gets 20 tries 60 ms apart: 19 waits, about 1140 ms in
// total, before a focus request is dropped silently.
constexpr int FocusRetryMs = 60;
constexpr int FocusAttempts = 20;

// Views may be dropped from inside their own event handlers, so they go on the next turn.
template <typename T> void discard(T *&widget)
{
    // A null pointer is a no-op, so callers may discard a view that was never built.
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    // The caller's pointer is cleared at once, so the member never refers to a widget that is
    // waiting for deletion.
    widget = nullptr;
}

// A process-wide list shared by every ContentView. Its QPointer entries turn null when a view
// dies, and front() and the destructor prune them.
QList<QPointer<ContentView>> &lastActive()
{
    static QList<QPointer<ContentView>> order; // most recently active last
    return order;
}

// The dimmed backdrop of quick open; a click outside the panel closes it.
class QuickOpenOverlay : public QWidget
{
public:
    // The panel becomes a child of the overlay, so discarding the overlay takes the panel with it.
    QuickOpenOverlay(Workspace &workspace, QWidget *panel, QWidget *parent)
        : QWidget(parent)
        , m_workspace(workspace)
        , m_panel(panel)
    {
        setObjectName(QStringLiteral("quickOpenOverlay"));
        panel->setParent(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The backdrop alpha is 0.18 × 255 = 45.9, which rounds to 46.
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, qRound(0.18 * 255)));
    }
    void resizeEvent(QResizeEvent *) override
    {
        // The panel is centred horizontally at the fixed QuickOpenTop. For example, an overlay
        // 1000 wide and a panel 560 wide put the panel's left edge at 220. When the panel has no
        // valid size hint, 560×320 is used.
        const QSize size = m_panel->sizeHint().isValid() ? m_panel->size() : QSize(560, 320);
        m_panel->setGeometry(
            (width() - size.width()) / 2, ContentView::QuickOpenTop, size.width(), size.height());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only presses outside the panel's rectangle close quick open, and they do so through the
        // workspace. Its quickOpenChanged signal then makes updateOverlay discard this overlay.
        if (!m_panel->geometry().contains(event->position().toPoint()))
            m_workspace.setQuickOpen(false);
    }

private:
    Workspace &m_workspace;
    QWidget *m_panel;
};

// A label with a symbol in front of it (the branch in the status bar).
class SymbolLabel : public QWidget
{
public:
    SymbolLabel(const QString &symbol, const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
    {
        auto *layout = new QHBoxLayout(this);
        // The left margin leaves room for the symbol painted in paintEvent: the font's point size,
        // rounded, plus a 4 pixel gap.
        layout->setContentsMargins(qRound(KYStatusBar::FontPoints) + 4, 0, 0, 0);
        layout->setSpacing(0);
        m_label = new QLabel(text, this);
        layout->addWidget(m_label);
    }
    QString text() const { return m_label->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = KYStatusBar::FontPoints;
        // The symbol is a square whose side equals the status bar font size, centred vertically.
        // It takes the label's text colour, so it follows the palette.
        Symbols::paint(painter,
            QRectF(0, (height() - side) / 2, side, side),
            m_symbol,
            m_label->palette().color(QPalette::WindowText));
    }

private:
    QString m_symbol;
    QLabel *m_label;
};

// A sheet: a window-modal dialog over the window. The onboarding cannot be dismissed.
class SheetDialog : public QDialog
{
public:
    SheetDialog(bool dismissable, QWidget *parent)
        : QDialog(parent, Qt::Sheet)
        , m_dismissable(dismissable)
    {
        setWindowModality(Qt::WindowModal);
        setModal(false);
    }
    // Escape and window closing end up here. A sheet that cannot be dismissed ignores them, so the
    // onboarding stays up until consent.
    void reject() override
    {
        if (m_dismissable)
            QDialog::reject();
    }

private:
    bool m_dismissable;
};

} // namespace

// Each shown panel adds its scaled width plus 1 for its divider, and the column minimum is not
// scaled. Example with everything shown and a project selected, at factor 1: 233 + 261 + 541 =
// 1035. At 1.25: 291 + 326 + 541 = 1158.
int ContentView::minimumWidthFor(const Shown &shown, double widthFactor)
{
    double w = 0;
    if (shown.projects)
        w += ProjectListWidth * widthFactor + 1;
    // The file list counts only with a selected project, because relayout builds it only then.
    if (shown.files && shown.projectSelected)
        w += FileListWidth * widthFactor + 1;
    w += shown.left && shown.right ? BothColumnsMinimum : OneColumnMinimum;
    return int(std::ceil(w));
}

ContentView::ContentView(Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("contentView"));
    setAutoFillBackground(true);
    // The text scale sheet is asked for at startup only once consent already exists. Otherwise
    // afterConsent sets it later.
    m_askScale = !TextScales::isChosen() && ContentNeighbours::shared().consentAccepted();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // These five signals change what relayout builds. Quick open and the sheets have their own
    // handlers below.
    const auto relayoutOn = {&Workspace::selectedProjectIDChanged,
        &Workspace::showProjectsChanged,
        &Workspace::showFilesChanged,
        &Workspace::showLeftColumnChanged,
        &Workspace::showRightColumnChanged};
    for (auto signal : relayoutOn)
        connect(&m_workspace, signal, this, &ContentView::relayout);
    connect(&m_workspace, &Workspace::quickOpenChanged, this, &ContentView::updateOverlay);
    for (auto signal : {&Workspace::showRestoreChanged,
             &Workspace::showSetupChanged,
             &Workspace::showRemoteChanged,
             &Workspace::showOpenProjectChanged}) {
        connect(&m_workspace, signal, this, &ContentView::updateSheets);
    }
    // A focus request starts at attempt 0. focusColumn retries by itself when the column is not
    // visible yet.
    connect(&m_workspace, &Workspace::focusRequested, this, [this](int column) {
        focusColumn(column, 0);
    });
    connect(AppEvents::shared(), &AppEvents::textScaleChanged, this, [this] {
        // m_scaleVersion counts the rebuilds caused by text scale changes.
        ++m_scaleVersion;
        rebuild();
    });

    rebuild();
    // A new view counts as the most recently active one until changeEvent reorders the list.
    lastActive().append(this);
}

ContentView::~ContentView()
{
    // This removes this view's entry and also any entries already nulled by other destroyed views.
    lastActive().removeAll(QPointer<ContentView>(this));
    lastActive().removeAll(QPointer<ContentView>());
}

ContentView *ContentView::front()
{
    auto &order = lastActive();
    // Pruning first guarantees that the dereference in the loop sees only live views.
    order.removeAll(QPointer<ContentView>());
    for (const QPointer<ContentView> &view : std::as_const(order)) {
        // A currently active window wins. Otherwise the last view to become active, or the last
        // one constructed, is returned. The result is null only when no view exists.
        if (view->isActiveWindow())
            return view;
    }
    return order.isEmpty() ? nullptr : order.last().data();
}

void ContentView::changeEvent(QEvent *event)
{
    // Moving this view to the end keeps the list ordered by most recent activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        auto &order = lastActive();
        order.removeAll(QPointer<ContentView>(this));
        order.append(this);
    }
    QWidget::changeEvent(event);
}

void ContentView::rebuild()
{
    // Everything inside is made anew, so fonts and fixed widths follow the text size.
    if (m_body) {
        m_body->hide();
        // The old body is hidden at once and deleted on a later turn, the same way discard treats
        // views.
        m_body->deleteLater();
    }
    // Every pointer into the old body is cleared, so relayout builds fresh views instead of
    // touching widgets that are about to die.
    m_sidebar = m_sidebarDivider = m_working = m_left = m_right = nullptr;
    m_fileDivider = m_fileSidebar = m_overlay = nullptr;
    m_empty = nullptr;
    m_split = nullptr;
    m_statusBar = nullptr;
    // Resetting the project makes relayout treat the columns as belonging to no project.
    m_columnsProject.reset();

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("contentBody"));
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(0);
    m_row->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_row, 1);
    // The status bar starts with empty placeholders. updateStatusBar, reached through relayout,
    // fills in the real contents.
    m_statusBar = new KYStatusBar(new QWidget, new QWidget, m_body);
    stack->addWidget(m_statusBar);
    // layout() is the outer QVBoxLayout made in the constructor, so this cast holds.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body);

    relayout();
    updateOverlay();
    emit rebuilt();
}

void ContentView::relayout()
{
    // This guard covers signals that arrive before the first rebuild has made a body.
    if (!m_body)
        return;
    const double f = TextScales::widthFactor();
    const std::optional<Project> project = m_workspace.selectedProject();
    ContentNeighbours &neighbours = ContentNeighbours::shared();

    // The project list, built once per content and kept while hidden.
    if (m_workspace.showProjects() && !m_sidebar) {
        m_sidebar = neighbours.projectSidebar(m_workspace);
        m_sidebar->setParent(m_body);
        m_sidebar->installEventFilter(this);
        m_sidebarDivider = new KYPanelDivider(true, m_body);
        m_row->insertWidget(0, m_sidebar);
        m_row->insertWidget(1, m_sidebarDivider);
    }
    if (m_sidebar) {
        // The width is reapplied on every relayout. For example, 232 at factor 1.25 gives 290.
        m_sidebar->setFixedWidth(qRound(ProjectListWidth * f));
        m_sidebar->setVisible(m_workspace.showProjects());
        m_sidebarDivider->setVisible(m_workspace.showProjects());
    }

    // Columns and the file list belong to one project; another project gets new ones.
    const std::optional<QUuid> projectID =
        project ? std::optional<QUuid>(project->id) : std::nullopt;
    // Selecting another project, or none, drops the columns and the file list. Staying on the same
    // project keeps them, so their state survives panel toggles.
    if (projectID != m_columnsProject) {
        discard(m_left);
        discard(m_right);
        discard(m_fileSidebar);
        discard(m_fileDivider);
        m_columnsProject = projectID;
    }
    // The working area is placed before the file list is appended, so the file list always sits to
    // its right.
    layoutWorkingArea(project);

    const bool files = m_workspace.showFiles() && project;
    if (files && !m_fileSidebar) {
        m_fileDivider = new KYPanelDivider(true, m_body);
        m_fileSidebar = neighbours.fileSidebar(m_workspace, *project);
        m_fileSidebar->setParent(m_body);
        m_fileSidebar->installEventFilter(this);
        m_row->addWidget(m_fileDivider);
        m_row->addWidget(m_fileSidebar);
    }
    if (m_fileSidebar) {
        m_fileSidebar->setFixedWidth(qRound(FileListWidth * f));
        m_fileSidebar->setVisible(files);
        m_fileDivider->setVisible(files);
    }

    // The minimum is computed from the workspace flags, not from the views actually built.
    setMinimumWidth(minimumWidthFor({m_workspace.showProjects(),
                                        m_workspace.showFiles(),
                                        m_workspace.showLeftColumn(),
                                        m_workspace.showRightColumn(),
                                        project.has_value()},
        f));
    updateStatusBar();
    updateOverlay();
}

void ContentView::layoutWorkingArea(const std::optional<Project> &project)
{
    // Take the columns out of whatever held them before the old holder goes.
    for (QWidget *column : {m_left, m_right}) {
        if (column) {
            column->hide();
            column->setParent(m_body);
        }
    }
    QWidget *oldWorking = m_working;
    m_split = nullptr;
    m_working = new QWidget(m_body);
    m_working->setObjectName(QStringLiteral("workingArea"));
    auto *box = new QHBoxLayout(m_working);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    // The empty workspace is always made anew. It is moved to the body first, so its lifetime no
    // longer hangs on the old working area.
    if (m_empty) {
        m_empty->setParent(m_body);
        discard(m_empty);
    }
    if (!project) {
        m_empty = new EmptyWorkspace(m_workspace, m_working);
        box->addWidget(m_empty);
    } else {
        ContentNeighbours &neighbours = ContentNeighbours::shared();
        // With the project list hidden, the first column starts CollapsedInset (78) pixels in.
        const int inset = m_workspace.showProjects() ? 0 : CollapsedInset;
        const bool left = m_workspace.showLeftColumn();
        const bool right = m_workspace.showRightColumn();
        const bool wantLeft = left;
        // At least one column is always shown: with both flags off, the right column is used.
        const bool wantRight = right || !left;
        // The inset is a factory argument, so a change forces a new left column. For example,
        // hiding the project list turns 0 into 78 and rebuilds the column.
        if (wantLeft && (!m_left || m_leftInset != inset)) {
            discard(m_left);
            m_left = neighbours.leftColumn(m_workspace, *project, inset);
            m_left->installEventFilter(this);
            m_leftInset = inset;
        }
        // The right column takes no inset and is reused as it is. When it stands alone, the inset
        // becomes spacing in front of it.
        if (wantRight && !m_right) {
            m_right = neighbours.rightColumn(m_workspace, *project);
            m_right->installEventFilter(this);
        }
        if (wantLeft && wantRight) {
            // A new ColumnSplit is made on every relayout. It is handed SplitKey and the 0.5
            // default each time.
            m_split = new ColumnSplit(m_left, m_right, SplitKey, SplitDefault, m_working);
            box->addWidget(m_split);
        } else if (wantLeft) {
            box->addWidget(m_left);
        } else {
            box->addSpacing(inset);
            box->addWidget(m_right);
        }
        if (wantLeft)
            m_left->show();
        if (wantRight)
            m_right->show();
    }

    // The new working area takes the old one's slot. On the first build it goes to index 2, after
    // the project list and its divider, or to index 0 when there is no project list.
    const int at = oldWorking ? m_row->indexOf(oldWorking) : (m_sidebar ? 2 : 0);
    m_row->insertWidget(at, m_working, 1);
    if (oldWorking) {
        m_row->removeWidget(oldWorking);
        discard(oldWorking);
    }
}

QWidget *ContentView::focusColumnView(int column) const
{
    // isHidden checks only explicit hiding, so a view in a window not yet on screen still counts
    // as shown.
    auto shown = [](QWidget *w) -> QWidget * { return w && !w->isHidden() ? w : nullptr; };
    switch (column) {
    // The numbering is 1 for the project list, 2 for the left column, 3 for the right column and 4
    // for the file list. recordFrame and focusColumn share it.
    case 1:
        return shown(m_sidebar);
    case 2:
        return shown(m_left);
    case 3:
        return shown(m_right);
    case 4:
        return shown(m_fileSidebar);
    default:
        return nullptr;
    }
}

void ContentView::updateStatusBar()
{
    if (!m_statusBar)
        return;
    const std::optional<Project> project = m_workspace.selectedProject();

    // Both halves of the bar are built anew on each call, so the name, the branch and the toggle
    // colours follow the workspace.
    auto *leading = new QWidget;
    auto *lead = new QHBoxLayout(leading);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(8);
    const QFont font = VOVezozDesign::scaledFont(KYStatusBar::FontPoints);
    if (!project) {
        lead->addWidget(new QLabel(QStringLiteral("プロジェクトがありません"), leading));
    } else {
        auto *name = new KYLabel(
            QFileInfo(project->path).fileName(), font, VOVezozDesign::primary(), leading);
        name->setObjectName(QStringLiteral("projectName"));
        lead->addWidget(name);
        // The branch appears only when GitInfo reports one for the project path.
        if (const std::optional<QString> branch = GitInfo::branch(project->path)) {
            auto *label =
                new SymbolLabel(QStringLiteral("arrow.triangle.branch"), *branch, leading);
            label->setObjectName(QStringLiteral("branch"));
            lead->addWidget(label);
        }
    }

    auto *trailing = new QWidget;
    auto *trail = new QHBoxLayout(trailing);
    trail->setContentsMargins(0, 0, 0, 0);
    trail->setSpacing(2);
    // The relaunch notice appears only when a subsystem has installed relaunchPending and it
    // returns true.
    if (const auto &pending = ContentNeighbours::shared().relaunchPending; pending && pending()) {
        trail->addWidget(
            new KYLabel(QStringLiteral("新しい版があります。AIの作業と保存が済んだら開き直します"),
                font,
                VOVezozDesign::accent(),
                trailing));
    }
    Workspace *ws = &m_workspace;
    struct Toggle
    {
        QString symbol;
        QString help;
        bool on;
        std::function<void()> click;
    };
    const QList<Toggle> toggles = {
        {QStringLiteral("sidebar.left"),
            QStringLiteral("プロジェクトの一覧（⌘B）"),
            ws->showProjects(),
            [ws] { ws->setShowProjects(!ws->showProjects()); }},
        {QStringLiteral("rectangle.lefthalf.inset.filled"),
            QStringLiteral("チャット・ターミナルのカラム（⌥⌘1）"),
            ws->showLeftColumn(),
            [ws] {
                // Turning off the last shown column turns on the other one, matching
                // layoutWorkingArea's rule that one column is always shown. For example, with only
                // the left shown, a click on its toggle leaves only the right.
                ws->setShowLeftColumn(!ws->showLeftColumn());
                if (!ws->showLeftColumn() && !ws->showRightColumn())
                    ws->setShowRightColumn(true);
            }},
        {QStringLiteral("rectangle.righthalf.inset.filled"),
            QStringLiteral("ファイル・ブラウザのカラム（⌥⌘2）"),
            ws->showRightColumn(),
            [ws] {
                ws->setShowRightColumn(!ws->showRightColumn());
                if (!ws->showLeftColumn() && !ws->showRightColumn())
                    ws->setShowLeftColumn(true);
            }},
        {QStringLiteral("sidebar.right"),
            QStringLiteral("ファイルの一覧（⌥⌘B）"),
            ws->showFiles(),
            [ws] { ws->setShowFiles(!ws->showFiles()); }},
    };
    for (const Toggle &toggle : toggles) {
        auto *button = new IconButton(toggle.symbol, toggle.help, {}, trailing);
        button->setObjectName(toggle.symbol);
        // A toggle that is on is drawn in the primary colour, and one that is off in the muted
        // colour.
        button->setForeground(toggle.on ? VOVezozDesign::primary() : VOVezozDesign::muted());
        // Queued: the click rebuilds the status bar, and with it this button.
        connect(
            button,
            &IconButton::clicked,
            this,
            [this, click = toggle.click] { QTimer::singleShot(0, this, click); },
            Qt::DirectConnection);
        trail->addWidget(button);
    }
    m_statusBar->setLeading(leading);
    m_statusBar->setTrailing(trailing);
}

void ContentView::updateOverlay()
{
    // Quick open needs a selected project, because the panel factory takes one.
    const bool wanted = m_workspace.quickOpen() && m_workspace.selectedProject();
    if (!wanted) {
        discard(m_overlay);
        return;
    }
    // An overlay that already exists is kept, so the panel's state survives relayouts.
    if (m_overlay)
        return;
    QWidget *panel =
        ContentNeighbours::shared().quickOpenPanel(m_workspace, *m_workspace.selectedProject());
    m_overlay = new QuickOpenOverlay(m_workspace, panel, this);
    // The overlay covers the whole content, status bar included. resizeEvent keeps it that way.
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

// This filter is installed on the project list, both columns and the file list. It never consumes
// an event, since it returns the base result.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        recordFrame(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::recordFrame(QWidget *view)
{
    // Only the focus column currently shown can match, and its frame is stored in global
    // coordinates under its column number.
    for (int column = 1; column <= 4; ++column) {
        if (focusColumnView(column) == view) {
            m_workspace.columnFrames().insert(
                column, QRectF(view->mapToGlobal(QPoint(0, 0)), QSizeF(view->size())));
        }
    }
}

void ContentView::focusColumn(int column, int attempt)
{
    QWidget *view = focusColumnView(column);
    if (!view || !view->isVisible()) {
        // The column may only just have been asked to show.
        if (attempt + 1 < FocusAttempts) {
            QTimer::singleShot(
                FocusRetryMs, this, [this, column, attempt] { focusColumn(column, attempt + 1); });
        }
        return;
    }
    // The first widget inside the column that takes the keyboard, else the column itself.
    QWidget *target = view;
    // The walk follows the focus chain from the column, stops when the chain leaves the column's
    // subtree or wraps back to it, and picks the first visible, enabled widget.
    for (QWidget *w = view->nextInFocusChain(); w && w != view && view->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        // The TabFocus bit is set for both the Tab and the Strong focus policies.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            target = w;
            break;
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

bool ContentView::openLink(const QUrl &url, Qt::KeyboardModifiers modifiers)
{
    const QString scheme = url.scheme();
    // Only http, https and local file links are handled. Any other scheme returns false, so the
    // caller keeps it.
    if (scheme != u"http" && scheme != u"https" && !url.isLocalFile())
        return false;
    m_workspace.openURL(url, modifiers & Qt::AltModifier, modifiers & Qt::ControlModifier);
    return true;
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // showEvent runs on every show, but sheets and the launch steps start only on the first one.
    if (m_appeared)
        return;
    m_appeared = true;
    updateSheets();
    firstAppearance();
}

bool ContentView::isBenchCopy() const
{
    // The check is true when the executable's path contains /build/bench/. Such a copy is never
    // offered the setup wizard without the forcing variable and never records SetupDoneKey.
    return QCoreApplication::applicationFilePath().contains(u"/build/bench/");
}

namespace {
// A single flag for the whole process, shared by every window.
bool argumentsApplied = false;
}

void ContentView::forgetLaunchOptionsForTesting()
{
    argumentsApplied = false;
}

void ContentView::firstAppearance()
{
    // Launch options act once per process, in its first window, and never on a rebuild.
    if (!argumentsApplied) {
        argumentsApplied = true;
        if (const auto &open = ContentNeighbours::shared().openFromArguments)
            open(m_workspace);
    }

    // Setting this environment variable forces the setup offer past both the consent check and the
    // done check.
    const bool forced = qEnvironmentVariableIsSet("VOREZARA_SETUP");
    if (!forced) {
        if (!ContentNeighbours::shared().consentAccepted())
            return;
        if (Defaults::shared()->boolValue(SetupDoneKey) || isBenchCopy())
            return;
    }
    // The offer comes SetupOfferMs (600 ms) later, but SetupDoneKey is written right away, not
    // when the wizard finishes.
    QTimer::singleShot(SetupOfferMs, this, [this] { m_workspace.setShowSetup(true); });
    if (!isBenchCopy())
        Defaults::shared()->setValue(SetupDoneKey, true);
}

void ContentView::afterConsent()
{
    // Consent is recorded first, so that updateSheets finds the onboarding no longer wanted and
    // moves on.
    ContentNeighbours::shared().acceptConsent();
    updateSheets();
    // 400 ms later, the text scale picker appears if no scale has been chosen; otherwise the setup
    // wizard appears if it is not yet done. No bench check happens on this path.
    QTimer::singleShot(FirstRunStepMs, this, [this] {
        if (!TextScales::isChosen()) {
            m_askScale = true;
            updateSheets();
        } else if (!Defaults::shared()->boolValue(SetupDoneKey)) {
            m_workspace.setShowSetup(true);
            Defaults::shared()->setValue(SetupDoneKey, true);
        }
    });
}

void ContentView::afterTextScale()
{
    m_askScale = false;
    updateSheets();
    if (Defaults::shared()->boolValue(SetupDoneKey) || isBenchCopy())
        return;
    // The setup wizard follows the text scale 400 ms later, unless it is already done or this is a
    // bench copy.
    QTimer::singleShot(FirstRunStepMs, this, [this] {
        m_workspace.setShowSetup(true);
        Defaults::shared()->setValue(SetupDoneKey, true);
    });
}

bool ContentView::sheetWanted(Sheet sheet) const
{
    switch (sheet) {
    case Sheet::Onboarding:
        // The onboarding has no flag of its own: it is wanted for as long as consent is missing.
        return !ContentNeighbours::shared().consentAccepted();
    case Sheet::TextScale:
        return m_askScale;
    case Sheet::RestoreChats:
        return m_workspace.showRestore();
    case Sheet::Setup:
        return m_workspace.showSetup();
    case Sheet::RemoteSettings:
        return m_workspace.showRemote();
    case Sheet::OpenProject:
        return m_workspace.showOpenProject();
    case Sheet::None:
        break;
    }
    return false;
}

void ContentView::updateSheets()
{
    // One sheet at a time, the first wanted in this order.
    Sheet next = Sheet::None;
    for (Sheet sheet : {Sheet::Onboarding,
             Sheet::TextScale,
             Sheet::RestoreChats,
             Sheet::Setup,
             Sheet::RemoteSettings,
             Sheet::OpenProject}) {
        if (sheetWanted(sheet)) {
            next = sheet;
            break;
        }
    }
    // Before the first show nothing is presented. showEvent calls this method again once the
    // window has appeared.
    if (!m_appeared)
        next = Sheet::None; // sheets need the window on screen
    // When the wanted sheet is already up, it is left untouched, with its dialog and contents.
    if (next == m_presented)
        return;
    if (m_sheetDialog) {
        QDialog *old = m_sheetDialog;
        m_sheetDialog = nullptr;
        // Disconnecting first keeps anything the old dialog emits from here on away from
        // dismissSheet, which would clear the flag of a sheet that is merely being replaced.
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    m_presented = Sheet::None;
    if (next != Sheet::None)
        presentSheet(next);
}

void ContentView::presentSheet(Sheet sheet)
{
    ContentNeighbours &n = ContentNeighbours::shared();
    // Only the onboarding cannot be dismissed.
    auto *dialog = new SheetDialog(sheet != Sheet::Onboarding, this);
    dialog->setObjectName(QStringLiteral("sheet"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto close = [this, sheet] {
        // Dismissal waits for the next turn, because the content calls close from its own handlers
        // and dismissSheet deletes the dialog that holds it.
        QTimer::singleShot(0, this, [this, sheet] { dismissSheet(sheet); });
    };
    QWidget *content = nullptr;
    switch (sheet) {
    case Sheet::Onboarding:
        content = n.onboarding([this] { afterConsent(); });
        break;
    case Sheet::TextScale: {
        // The picker always starts at the Normal scale. Its done signal leads to afterTextScale.
        auto *picker = new TextScalePicker(TextScale::Normal);
        connect(picker, &TextScalePicker::done, this, [this] { afterTextScale(); });
        content = picker;
        break;
    }
    case Sheet::RestoreChats:
        content = n.restoreChats(m_workspace, close);
        break;
    case Sheet::Setup:
        content = n.setupWizard(m_workspace, close);
        break;
    case Sheet::RemoteSettings:
        content = n.remoteSettings(m_workspace, close);
        break;
    case Sheet::OpenProject:
        content = n.openProject(m_workspace, close);
        break;
    case Sheet::None:
        break;
    }
    if (content)
        layout->addWidget(content);
    // Escape or closing leads to rejected, then dismissSheet clears the sheet's flag and
    // updateSheets shows the next wanted sheet, if any.
    connect(dialog, &QDialog::rejected, this, [this, sheet] { dismissSheet(sheet); });
    m_sheetDialog = dialog;
    m_presented = sheet;
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}

void ContentView::dismissSheet(Sheet sheet)
{
    switch (sheet) {
    case Sheet::TextScale:
        m_askScale = false;
        break;
    case Sheet::RestoreChats:
        m_workspace.setShowRestore(false);
        break;
    case Sheet::Setup:
        m_workspace.setShowSetup(false);
        break;
    case Sheet::RemoteSettings:
        m_workspace.setShowRemote(false);
        break;
    case Sheet::OpenProject:
        m_workspace.setShowOpenProject(false);
        break;
    // The onboarding ends only through afterConsent, so there is nothing to clear here.
    case Sheet::Onboarding:
    case Sheet::None:
        break;
    }
    updateSheets();
}
