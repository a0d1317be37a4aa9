/*
 * Carries the application through launch and quit. willFinishLaunching decides whether it starts
 * hidden. didFinishLaunching then hides the windows or raises the front one and starts the
 * services. reopen ends the hidden state. Quitting goes through requestQuit, which asks, or
 * terminate, which does not. Both finish in saveEverything(true), which sets m_finalSavesDone, so
 * any later quit returns at once without saving again.
 */
#include "app/AppDelegate.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/process/ShellEnvironment.h"
#include "agents/session/DraftStore.h"
#include "agents/session/MemoryReaper.h"
#include "agents/session/ReadPositionStore.h"
#include "app/AppAppearanceMode.h"
#include "app/Appearance.h"
#include "app/QuitGuard.h"
#include "app/VORezaraApp.h"
#include "app/WindowRoot.h"
#include "platform/Defaults.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QTimer>

AppDelegate::AppDelegate(VORezaraApp &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
}

void AppDelegate::willFinishLaunching()
{
    // A host started at login also starts hidden; there is no remote host mode yet.
    m_startedHidden = qgetenv("VOREZARA_START_HIDDEN") == "1";
    m_hidden = m_startedHidden;
}

void AppDelegate::didFinishLaunching()
{
    if (m_startedHidden) {
        // Hides every window at 0, 300 and 1000 ms, catching windows shown after launch; each
        // check does nothing once reopen has cleared m_hidden.
        for (int ms : HideCheckMs)
            QTimer::singleShot(ms, this, [this] {
                if (m_hidden)
                    hideWindows();
            });
    } else if (WindowRoot *window = m_app.frontWindow()) {
        window->bringToFront();
    }
    MemoryReaper::start();
    Appearance::apply(Appearance::current());
    // The services that need the user's consent (remote listener, keep-awake, remote client,
    // feedback, updater) are not part of this build yet.
    ShellEnvironment::warmUp();
}

void AppDelegate::hideWindows()
{
    for (WindowRoot *window : m_app.windows())
        window->hide();
}

void AppDelegate::reopen()
{
    m_hidden = false;
    WindowRoot *window = m_app.frontWindow();
    // With no window left (closing the last one can leave the process running in host mode), a
    // fresh window is opened.
    if (!window)
        window = m_app.openWindow(std::nullopt);
    window->bringToFront();
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const
{
    const auto &host = QuitGuard::services().hostMode;
    // Terminates unless a hostMode hook is set and reports true; without a hook the last window's
    // close ends the application.
    return !(host && host());
}

bool AppDelegate::requestQuit()
{
    // Once the final saves have run, quitting proceeds without asking again.
    if (m_finalSavesDone)
        return true;
    if (!QuitGuard::shouldTerminate())
        return false;
    terminate();
    return true;
}

void AppDelegate::terminate()
{
    // A repeated termination signal neither saves nor emits twice.
    if (m_finalSavesDone)
        return;
    saveEverything(true);
    // Emitted after everything is saved and before the event loop is asked to end.
    emit terminating();
    QCoreApplication::quit();
}

void AppDelegate::closeWindowAsking()
{
    WindowRoot *target = m_app.frontWindow();
    if (!target)
        return;
    int visible = 0;
    for (WindowRoot *window : m_app.windows())
        visible += window->isVisible() ? 1 : 0;
    // With several visible windows, only the front one closes, and only when the first button is
    // chosen; without an ask hook the answer is -1 and nothing closes.
    if (visible > 1) {
        const auto &ask = Workspace::hooks().ask;
        const int answer = ask ? ask({QStringLiteral("このウインドウを閉じますか？"),
                               QString(),
                               {QStringLiteral("閉じる"), QStringLiteral("キャンセル")}})
                               : -1;
        if (answer == 0)
            target->close();
        return;
    }
    const auto &running = QuitGuard::services().anyChatRunning;
    // On the last window, a running chat skips QuitGuard::ask and leaves the decision to
    // requestQuit's own check; otherwise ask must agree first.
    if ((running && running()) || QuitGuard::ask())
        requestQuit();
}

void AppDelegate::saveEverything(bool final)
{
    for (Workspace *workspace : Workspace::live())
        workspace->saveWindowState();
    if (final) {
        // Chats are shut down only on the final save, after the window layouts are recorded and
        // before the stores are written.
        if (const auto &shutdown = QuitGuard::services().shutdownAllChats)
            shutdown();
    }
    ProjectStore::shared()->save();
    DraftStore::shared()->saveNow();
    ReadPositionStore::shared()->saveNow();
    Defaults::shared()->sync();
    if (final) {
        // The approval server stops after every store is written, and the flag is set only then.
        ApprovalServer::shared()->stop();
        m_finalSavesDone = true;
    }
}
