#pragma once

#include <QString>

#include <optional>

// What the status bar says about a working tree.
namespace GitInfo {
// The branch checked out in the folder, the abbreviated commit of a detached head, or nothing
// (no ".git" folder, an unreadable or non-UTF-8 HEAD). Reads ".git/HEAD" on every call.
std::optional<QString> branch(const QString &root);
} // namespace GitInfo
