#pragma once

#include "git/GitChange.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Change snapshots of a working tree, taken through a copy of the index so the user's own
// index, branches and files stay untouched, and read-only diffs of single files.
// Every call blocks the calling thread until git has exited (waiting on the child and reading
// its pipes): call them off the GUI thread. They keep no state and may run concurrently.
class GitSnapshot
{
public:
    using Change = GitChange;

    enum class LineMark { Added, Modified, Deleted };

    // The tree id of the folder's whole working tree (tracked and not ignored files). Nothing
    // when the folder is not the top of a working tree or git fails.
    static std::optional<QString> snapshot(const QString &folder);
    // Files that differ between two trees, sorted by path; empty when equal or git fails.
    static QList<Change> changes(const QString &from, const QString &to, const QString &folder);
    // Puts one file (relative to the folder) back to its content in the tree, or moves it to
    // the Trash when the tree does not hold it. A path leading out of the folder, or a tree git
    // cannot read, is an error and changes nothing.
    static Result<void> restore(const QString &path, const QString &tree, const QString &folder);

    // Unified diff of one file between `before` and `after`, or the working tree when `after`
    // is absent; a file git has nothing to compare shows whole, as added. Empty on failure.
    static QString diff(const QString &before,
        const std::optional<QString> &after,
        const QString &path,
        const QString &folder);
    // Line number (from 1) to mark, for a file against the last commit of the repository at
    // `root`; a file git does not track is marked added throughout.
    static QMap<int, LineMark> lineMarks(const QString &filePath, const QString &root);
    // The marks given by the hunk headers of a zero-context diff.
    static QMap<int, LineMark> lineMarksFromDiff(const QString &diffText);

    // Runs git (after "-c core.quotepath=off") for a query: its standard output when it exits
    // with status 0, else nothing. Standard error is discarded; `environment` adds to the login
    // shell's, and optional locks are always off.
    static std::optional<QByteArray> gitData(const QStringList &arguments,
        const QString &folder,
        const QMap<QString, QString> &environment = {});
    // The absolute path of the repository's git folder, or nothing outside a repository.
    static std::optional<QString> gitDirectory(const QString &folder);
};
