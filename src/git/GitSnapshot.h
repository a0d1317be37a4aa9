#pragma once

#include "git/GitChange.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

#include <optional>

// Change snapshots of a working tree, taken through a copy of the index so the user's own
// index, branches and files stay untouched. Every call blocks while git runs: call it off the
// GUI thread.
class GitSnapshot
{
public:
    using Change = GitChange;

    // The tree id of the folder's whole working tree (tracked and not ignored files).
    static std::optional<QString> snapshot(const QString &folder);
    // Files that differ between two trees, sorted by path; empty when equal or git fails.
    static QList<Change> changes(const QString &from, const QString &to, const QString &folder);
    // Puts one file (relative to the folder) back to its content in the tree, or moves it to
    // the Trash when the tree does not hold it.
    static Result<void> restore(const QString &path, const QString &tree, const QString &folder);
};
