#pragma once

#include "agents/history/ZedImport.h"
#include "agents/model/ChatItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The process's first decision: a helper mode that ends the process itself, or the window.
namespace EntryPoint {

enum class Mode { ApprovalServer, RemoteClientTest, ImportZedDry, Windowed };

struct Dispatch
{
    Mode mode = Mode::Windowed;
    QString socketPath; // approval server: the socket, then the chat
    QString chat;
};

// `arguments` holds the executable path first. "--mcp-approval" counts only at its first
// occurrence and only with two values after it; the other flags count anywhere.
Dispatch decide(const QStringList &arguments);

// The dry listing of importable chats of the earlier editor, one string a line.
using TranscriptReader = std::function<QList<ChatItem>(const ZedImport::Thread &thread)>;
QStringList zedDryListing(const QList<ZedImport::Thread> &threads, const TranscriptReader &read);

// Runs a helper mode and ends the process; returns only for the windowed application.
void runHelperModes(int argc, char **argv);

} // namespace EntryPoint
