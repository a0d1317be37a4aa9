#pragma once

#include "app/AppDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

class SingleInstance;
class WindowRoot;

// The application: its windows, keyed by the project each was opened for (none for the main
// window), the delegate, the application-wide settings' defaults, and the wiring between the
// windows and the desktop (questions, folder panels, links, shortcuts, later launches).
class VORezaraApp : public QObject
{
    Q_OBJECT
public:
    // `instance` delivers the requests of later launches; may be null (tests).
    explicit VORezaraApp(SingleInstance *instance = nullptr, QObject *parent = nullptr);
    ~VORezaraApp() override;

    // The defaults of the application-wide settings, declared once; nothing is written.
    static void registerDefaults();

    AppDelegate &delegate() { return m_delegate; }

    // Starts the application: the delegate's launch steps around the main window.
    void launch();

    // The window for this project (none: the main window): the open one is brought forward,
    // else a new one is made and shown.
    WindowRoot *openWindow(const std::optional<QUuid> &focus);
    QList<WindowRoot *> windows() const;
    // The active window, else the one last active, else the first.
    WindowRoot *frontWindow() const;

    // Asks for a folder and opens its project in a window of its own.
    void newWindowFromFolder();

    // What a later launch asked for: the application comes forward and handles its links.
    void handleRequest(const QStringList &arguments);

    // Where links opened by views land: web and file links go to the front window.
    Q_INVOKABLE void openUrlFromView(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installHooks();
    void installShortcuts(WindowRoot *window);
    bool closeRequested(WindowRoot *window);

    AppDelegate m_delegate;
    QList<QPointer<WindowRoot>> m_windows;
};
