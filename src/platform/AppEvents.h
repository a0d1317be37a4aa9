#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

// In-process notifications between subsystems: one typed signal each. Post and observe on
// the GUI thread.
class AppEvents : public QObject
{
    Q_OBJECT
public:
    static AppEvents *shared();

signals:
    // Files in a project folder may have changed (after an agent turn, a revert, a git action).
    void filesChanged(const QString &folder);
    // Scroll an editor showing this file to a line.
    void revealLine(const QUrl &file, int line);
    // Open a page in the browser pane; `invert` and `beside` as the sender asks.
    void openInBrowser(const QUrl &url, bool invert, bool beside);
    // Focus the project search field; a non-empty query is searched at once.
    void focusSearch(const QString &query);
    // Show an item (or a session) in its chat.
    void revealInChat(const QUuid &id);
    // An open document was saved (the path of its file).
    void documentSaved(const QString &path);
    void textScaleChanged();
    // Keyboard stepping inside a chat's transcript and through the sidebar.
    void chatStep(const QUuid &session, int delta);
    void sidebarStep(const QString &folder, int delta);
    // The issues of a project changed.
    void issuesChanged(const QString &folder);
    void chatShown(const QUuid &session);
    void chatShowEarlier(const QUuid &session);

private:
    AppEvents() = default;
};
