#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>

// What the workspace leaves to the windows and to services connected at start. Each hook may
// be unset; the comment says what happens then. GUI thread only.
struct WorkspaceHooks
{
    // A modal question; the answer is the index of the chosen button (affirmative first), or
    // -1 when it was dismissed. Unset: every question is dismissed.
    struct Question
    {
        QString message;
        QString informative;
        QStringList buttons;
    };
    std::function<int(const Question &question)> ask;

    // An open panel for folders; the chosen paths, empty when cancelled. Unset: cancelled.
    std::function<QStringList(const QString &prompt, const QString &message)> chooseFolders;

    // Shows a folder in the file manager. Unset: nothing happens.
    std::function<void(const QString &folder)> revealInFileManager;

    // Opens a link in the user's own browser. Unset: nothing happens.
    std::function<void(const QUrl &url)> openExternally;

    // The system beep. Unset: silent.
    std::function<void()> beep;

    // One pass of the memory reaper, run on the event loop's next turn after each session
    // selection. Unset: nothing is released.
    std::function<void()> runReaper;

    // The application is in front. Unset: counts as not active, so replies are marked unread.
    std::function<bool()> applicationActive;
};
