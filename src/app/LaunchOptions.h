#pragma once

#include <QStringList>

class Workspace;

// Command-line options that drive a window without a user. This build reads "--project"
// (select the project of that folder) and "--chat" (a new chat in the selected project that
// sends the text at once; "--agent" names its tool).
namespace LaunchOptions {
// `arguments` holds the executable path first.
void apply(Workspace &workspace, const QStringList &arguments);
} // namespace LaunchOptions
