#pragma once

#include <QStringList>

#include <functional>

// The questions asked before the application quits, and the confirmation they share with the
// close command, the relauncher and the updater. Questions go through the workspace's modal
// question hook. GUI thread only.
namespace QuitGuard {

// What the questions need to know from the chats, the documents and the remote host.
struct Services
{
    std::function<bool()> anyChatRunning;      // unset: no chat runs
    std::function<QStringList()> unsavedNames; // unset: nothing unsaved
    std::function<bool()> saveAll;             // unset: nothing to save, so it succeeds
    std::function<bool()> hostMode;            // unset: not a host
    std::function<void()> shutdownAllChats;    // unset: no live chats to stop and save
};
Services &services();

// True once the user confirmed quitting (or the updater or relauncher did for them).
bool confirmed();
void setConfirmed(bool confirmed);

// The plain confirmation; true (and confirmed) when the user chose "終了".
bool ask();

// The should-terminate steps: the confirmation unless already confirmed or a chat runs, the
// running-chat question, the unsaved-files question. False means stay open, and clears the
// confirmation.
bool shouldTerminate();

} // namespace QuitGuard
