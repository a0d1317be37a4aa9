/*
 * Wires the application together: it registers setting defaults, fills the workspace hooks with
 * dialog, folder, opener and beep implementations, sends web and file links and later launches to
 * the front window, and keeps the open windows keyed by project. openWindow reuses the window
 * whose focus matches, else builds one and gives it its own Ctrl shortcuts. The application-wide
 * event filter lets a focused terminal or editor keep Ctrl keys before those shortcuts fire.
 * Closing the last visible window and quitting go through the delegate.
 */
#include "app/VORezaraApp.h"

#include "agents/session/ChatSession.h"
#include "agents/session/ChatStore.h"
#include "agents/session/MemoryReaper.h"
#include "agents/session/SessionAlerts.h"
#include "app/ContentNeighbours.h"
#include "app/ContentView.h"
#include "app/QuitGuard.h"
#include "app/SingleInstance.h"
#include "app/WindowRoot.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QShortcut>

namespace {

// Our own links ("vorezara:..."); web links on the command line are not ours to open.
bool isAppLink(const QString &argument)
{
    return argument.startsWith(u"vorezara:", Qt::CaseInsensitive);
}

// Opens something with the desktop's handler; never through QDesktopServices, whose web and
// file schemes come back to us.
void openWithDesktop(const QString &target)
{
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

int askModal(const WorkspaceHooks::Question &question)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setText(question.message);
    box.setInformativeText(question.informative);
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const QString &label = question.buttons[i];
        // A button labelled exactly as the cancel label gets the reject role; every other button
        // gets the accept role.
        const bool cancel = label == u"キャンセル";
        buttons.append(
            box.addButton(label, cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        // The first button of the question is the default one.
        if (i == 0)
            box.setDefaultButton(static_cast<QPushButton *>(buttons.last()));
    }
    box.exec();
    // The answer is the clicked button's position in question.buttons, or -1 when the clicked
    // button is none of them.
    return int(buttons.indexOf(box.clickedButton()));
}

// A terminal or an editor marks itself with this property to keep its own Ctrl keys.
constexpr char KeepsControlKeys[] = "vorezaraKeepsControlKeys";

bool focusKeepsControlKeys()
{
    // Walks from the focus widget through every ancestor, so a child deep inside a marked terminal
    // or editor counts.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w->property(KeepsControlKeys).toBool())
            return true;
    }
    return false;
}

} // namespace

VORezaraApp::VORezaraApp(SingleInstance *instance, QObject *parent)
    : QObject(parent)
    , m_delegate(*this)
{
    // Defaults are registered before anything reads a setting, and the hooks are in place before
    // the workspace services are installed.
    registerDefaults();
    installHooks();
    Workspace::installServices();
    if (instance)
        connect(instance, &SingleInstance::requested, this, &VORezaraApp::handleRequest);
}

VORezaraApp::~VORezaraApp()
{
    // The handler captures this, so it is cleared before the windows go; deleting the windows
    // directly sends them no close event.
    WindowRoot::closeHandler() = {};
    for (const QPointer<WindowRoot> &window : std::as_const(m_windows))
        delete window.data();
    for (const QString &scheme :
        {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")})
        QDesktopServices::unsetUrlHandler(scheme);
    if (qApp)
        qApp->removeEventFilter(this);
}

void VORezaraApp::registerDefaults()
{
    Defaults::shared()->registerDefaults(QJsonObject{
        {QStringLiteral("suggestNext"), true},
        {QStringLiteral("suggestModel"), QStringLiteral("sonnet")},
        {QStringLiteral("switchOrder"), QStringLiteral("list")},
        {QStringLiteral("switcherOrder"), QStringLiteral("recent")},
        {QStringLiteral("textScale"), QStringLiteral("small")},
        {QStringLiteral("linkTarget"), QStringLiteral("auto")},
        {QStringLiteral("appearanceMode"), QStringLiteral("dark")},
        {QStringLiteral("splitVertical"), false},
        {QStringLiteral("projectOrder"), QStringLiteral("recent")},
    });
}

void VORezaraApp::installHooks()
{
    WorkspaceHooks &hooks = Workspace::hooks();
    hooks.ask = askModal;
    hooks.chooseFolders = [](const QString &prompt, const QString &message) {
        QFileDialog dialog(QApplication::activeWindow(), message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        // Cancelling gives an empty list, which newWindowFromFolder takes as no choice.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    hooks.revealInFileManager = [](const QString &folder) { openWithDesktop(folder); };
    hooks.openExternally = [](const QUrl &url) { openWithDesktop(url.toString()); };
    hooks.beep = [] { QApplication::beep(); };
    hooks.runReaper = MemoryReaper::run;
    // The attention request and the revert errors of chats.
    SessionAlerts::installWidgetHooks();
    QuitGuard::services().anyChatRunning = [] { return ChatStore::shared()->anyRunning(); };
    QuitGuard::services().shutdownAllChats = [] {
        ChatStore::shared()->shutdownAll();
        // The process ends right after: the chat files must be on disk first.
        ChatSession::flushSaves();
    };
    hooks.applicationActive = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };

    for (const QString &scheme :
        {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")})
        QDesktopServices::setUrlHandler(scheme, this, "openUrlFromView");

    // A link notice is handled by the window it came from: the one in front.
    connect(AppEvents::shared(),
        &AppEvents::openInBrowser,
        this,
        [](const QUrl &url, bool invert, bool beside) {
            if (ContentView *view = ContentView::front())
                view->workspace().openURL(url, invert, beside);
        });

    WindowRoot::closeHandler() = [this](WindowRoot *window) { return closeRequested(window); };

    if (qApp) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
            // The session is ending: save now, since nothing may run after this.
            m_delegate.saveEverything(false);
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            // The final save runs here only if the delegate has not already done it, so a quit
            // path that saved does not save again.
            if (!m_delegate.finalSavesDone())
                m_delegate.saveEverything(true);
        });
    }
}

void VORezaraApp::launch()
{
    m_delegate.willFinishLaunching();
    WindowRoot *main = openWindow(std::nullopt);
    // The main window has no project focus; when the delegate started hidden, it is hidden again
    // right after being opened.
    if (m_delegate.startedHidden())
        main->hide();
    m_delegate.didFinishLaunching();
}

WindowRoot *VORezaraApp::openWindow(const std::optional<QUuid> &focus)
{
    // Windows deleted on close leave null pointers behind, and these are pruned before matching.
    m_windows.removeAll(QPointer<WindowRoot>());
    for (const QPointer<WindowRoot> &window : std::as_const(m_windows)) {
        // nullopt matches only the main window's nullopt, so each focus gets at most one window
        // from here.
        if (window->focus() == focus) {
            if (!m_delegate.isHidden())
                window->bringToFront();
            return window;
        }
    }
    auto *window = new WindowRoot(focus);
    m_windows.append(window);
    installShortcuts(window);
    if (!m_delegate.isHidden())
        window->bringToFront();
    return window;
}

QList<WindowRoot *> VORezaraApp::windows() const
{
    QList<WindowRoot *> result;
    for (const QPointer<WindowRoot> &window : m_windows) {
        if (window)
            result.append(window);
    }
    return result;
}

WindowRoot *VORezaraApp::frontWindow() const
{
    // Prefers the window holding the front content view; otherwise the first live window in
    // creation order, or null when there is none.
    if (ContentView *view = ContentView::front()) {
        for (WindowRoot *window : windows()) {
            if (window->content() == view)
                return window;
        }
    }
    const QList<WindowRoot *> all = windows();
    return all.isEmpty() ? nullptr : all.first();
}

void VORezaraApp::newWindowFromFolder()
{
    const auto &choose = Workspace::hooks().chooseFolders;
    if (!choose)
        return;
    const QStringList folders = choose(QStringLiteral("新しいウインドウで開く"),
        QStringLiteral("新しいウインドウで開くプロジェクトのフォルダを選んでください"));
    if (folders.isEmpty())
        return;
    openWindow(ProjectStore::shared()->projectFor(folders.first()));
}

void VORezaraApp::handleRequest(const QStringList &arguments)
{
    // The delegate reopens first; without a window or a link handler the request is then dropped,
    // and arguments that are not app links are skipped.
    m_delegate.reopen();
    WindowRoot *window = frontWindow();
    const auto &handle = ContentNeighbours::shared().handleLink;
    if (!window || !handle)
        return;
    for (const QString &argument : arguments) {
        if (isAppLink(argument))
            handle(window->workspace(), QUrl(argument));
    }
}

void VORezaraApp::openUrlFromView(const QUrl &url)
{
    ContentView *view = ContentView::front();
    // The current keyboard modifiers go to the view; if no view is in front or the view declines
    // the link, the desktop opens it.
    if (!view || !view->openLink(url, QGuiApplication::queryKeyboardModifiers()))
        openWithDesktop(url.toString());
}

bool VORezaraApp::closeRequested(WindowRoot *window)
{
    int visible = 0;
    for (WindowRoot *w : windows())
        visible += w->isVisible() ? 1 : 0;
    // Example: with two visible windows the close goes ahead without asking; with one, the
    // delegate's quit answer decides whether it closes.
    if (visible > 1 || !m_delegate.shouldTerminateAfterLastWindowClosed())
        return true;
    // The last window asks before it goes, so that staying keeps a window to come back to.
    Q_UNUSED(window)
    return m_delegate.requestQuit();
}

void VORezaraApp::installShortcuts(WindowRoot *window)
{
    Workspace *ws = &window->workspace();
    // Each shortcut belongs to its window, fires only while that window is active and acts on that
    // window's workspace.
    auto add = [window](const QKeySequence &keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, std::move(action));
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_delegate.requestQuit(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this, ws] {
        // Ctrl+W closes the focused pane; only when that returns false does it ask to close the
        // window.
        if (!ws->closeFocusedPane())
            m_delegate.closeWindowAsking();
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { newWindowFromFolder(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [ws] { ws->setShowNewChat(true); });
    add(QKeySequence(Qt::CTRL | Qt::Key_O), [ws] { ws->setShowOpenProject(true); });
    add(QKeySequence(Qt::CTRL | Qt::Key_B), [ws] { ws->setShowProjects(!ws->showProjects()); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B), [ws] { ws->setShowFiles(!ws->showFiles()); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), [ws] {
        ws->setShowLeftColumn(!ws->showLeftColumn());
        // The column toggles never leave both hidden: hiding the left while the right is hidden
        // shows the right again, and the reverse below.
        if (!ws->showLeftColumn() && !ws->showRightColumn())
            ws->setShowRightColumn(true);
    });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_2), [ws] {
        ws->setShowRightColumn(!ws->showRightColumn());
        if (!ws->showLeftColumn() && !ws->showRightColumn())
            ws->setShowLeftColumn(true);
    });
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
    // Ctrl+1 to Ctrl+4 focus columns 1 to 4, with digits indexed by column − 1.
    for (int column = 1; column <= 4; ++column)
        add(QKeySequence(Qt::CTRL | digits[column - 1]), [ws, column] { ws->focusColumn(column); });
}

bool VORezaraApp::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+key is a terminal's or an editor's own key: where one has the keyboard, it wins
    // over the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override for any Ctrl combination, Ctrl+Q and Ctrl+W included, keeps the
        // window shortcuts from firing and lets the key reach the focused widget as an ordinary
        // key press.
        if ((key->modifiers() & Qt::ControlModifier) && focusKeepsControlKeys()) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
