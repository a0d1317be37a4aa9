#pragma once

#include <QObject>

class VORezaraApp;

// Launch and quit: whether the application starts hidden, the services started once it runs,
// bringing it forward when it is opened again, the quit questions and the final saves.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int HideCheckMs[] = {0, 300, 1000};

    explicit AppDelegate(VORezaraApp &app, QObject *parent = nullptr);

    bool startedHidden() const { return m_startedHidden; }
    // True while the application runs hidden (started hidden and not opened since).
    bool isHidden() const { return m_hidden; }

    void willFinishLaunching();
    void didFinishLaunching();
    // The user opened the application again (a later launch handed over).
    void reopen();
    // What closing the last window does: false keeps the process running without a window.
    bool shouldTerminateAfterLastWindowClosed() const;
    // The quit questions, then the final saves and the end of the event loop. False when the
    // user chose to stay.
    bool requestQuit();
    // Quits without questions (a termination signal): final saves, then the event loop ends.
    void terminate();
    // The close command: asks about the window, or about quitting on the last one.
    void closeWindowAsking();

    // Every window's layout, the chats, the project list, drafts and read positions; with
    // `final`, also closes the approval socket. Safe to run more than once.
    void saveEverything(bool final);
    bool finalSavesDone() const { return m_finalSavesDone; }

signals:
    void terminating();

private:
    void hideWindows();

    VORezaraApp &m_app;
    bool m_startedHidden = false;
    bool m_hidden = false;
    bool m_finalSavesDone = false;
};
