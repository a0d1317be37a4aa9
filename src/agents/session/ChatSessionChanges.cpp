// What each agent reply changed in the project folder, and putting it back.
#include "agents/session/ChatSession.h"

#include "agents/session/SessionAlerts.h"
#include "git/GitSnapshot.h"
#include "panes/DocumentStore.h"
#include "platform/AppEvents.h"

#include <QDir>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Collected
{
    std::optional<QString> after;
    QList<GitChange> changes;
};

// Runs off the GUI thread: git blocks while it reads the whole working tree.
Collected collect(const QString &folder, const QString &before)
{
    Collected result;
    result.after = GitSnapshot::snapshot(folder);
    if (result.after)
        result.changes = GitSnapshot::changes(before, *result.after, folder);
    return result;
}

struct RevertOutcome
{
    QStringList restored;
    QStringList errors;
};

// Runs off the GUI thread (git and file writes), one revert at a time so that they land in
// the order asked; a file that fails does not stop the others.
RevertOutcome restorePaths(const QStringList &paths, const QString &tree, const QString &folder)
{
    RevertOutcome outcome;
    for (const QString &path : paths) {
        const Result<void> restored = GitSnapshot::restore(path, tree, folder);
        if (restored)
            outcome.restored << path;
        else
            outcome.errors << restored.error();
    }
    return outcome;
}

QThreadPool &revertPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

QString folderPrefix(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// A relative path that names something below the folder, not the folder itself or anything
// outside it.
bool staysInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return false;
    const QString prefix = folderPrefix(QDir::cleanPath(folder));
    return QDir::cleanPath(prefix + path).startsWith(prefix);
}

} // namespace

void ChatSession::collectChanges()
{
    if (!m_beforeTree) {
        if (m_touchedFiles.isEmpty())
            return;
        QStringList paths(m_touchedFiles.cbegin(), m_touchedFiles.cend());
        std::sort(paths.begin(), paths.end());
        const QString prefix = folderPrefix(m_directory);
        for (QString &path : paths) {
            if (path.startsWith(prefix))
                path = path.mid(prefix.size());
        }
        appendItem(ChatItem::notice(u"触ったファイル："_s + paths.join(u"、"_s)
            + u"\n（Git のプロジェクトではないため、差分と取り消しは使えません）"_s));
        return;
    }
    const QString before = *m_beforeTree;
    auto *watcher = new QFutureWatcher<Collected>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, before] {
        watcher->deleteLater();
        const Collected collected = watcher->result();
        if (!collected.after)
            return;
        // A turn sent meanwhile has taken its own before tree; it must not be moved.
        if (m_beforeTree == before)
            m_beforeTree = collected.after;
        if (collected.changes.isEmpty())
            return;
        ChangeSet set;
        set.before = before;
        set.after = *collected.after;
        set.files = collected.changes;
        set.accepted = true;
        appendItem(ChatItem::changeSet(set));
        save();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &collect, m_directory, before));
}

void ChatSession::revert(const QString &path, const QUuid &item)
{
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Changes)
        return;
    const ChangeSet &set = m_items.at(index).changes;
    // Only a file of this reply, and only inside the folder: the path may come from a paired
    // device, and restoring means overwriting or trashing whatever the path names.
    const bool listed = std::any_of(set.files.begin(), set.files.end(), [&](const GitChange &file) {
        return file.path == path;
    });
    if (!listed || !staysInside(path, m_directory))
        return;
    startRevert(item, set.before, {path});
}

void ChatSession::revertAll(const QUuid &item)
{
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Changes)
        return;
    const ChangeSet &set = m_items.at(index).changes;
    QStringList paths;
    for (const GitChange &file : set.files) {
        if (!set.reverted.contains(file.path) && staysInside(file.path, m_directory))
            paths << file.path;
    }
    if (!paths.isEmpty())
        startRevert(item, set.before, paths);
}

void ChatSession::startRevert(const QUuid &item, const QString &tree, const QStringList &paths)
{
    auto *watcher = new QFutureWatcher<RevertOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, item] {
        watcher->deleteLater();
        const RevertOutcome outcome = watcher->result();
        finishRevert(item, outcome.restored, outcome.errors);
    });
    watcher->setFuture(QtConcurrent::run(&revertPool(), &restorePaths, paths, tree, m_directory));
}

void ChatSession::finishRevert(
    const QUuid &item, const QStringList &restored, const QStringList &errors)
{
    const qsizetype index = indexOf(item);
    if (index >= 0 && !restored.isEmpty()) {
        ChatItem changed = m_items.at(index);
        QList<QUrl> urls;
        for (const QString &path : restored) {
            changed.changes.reverted.insert(path);
            urls << QUrl::fromLocalFile(folderPrefix(m_directory) + path);
        }
        replaceItem(index, changed);
        DocumentStore::shared()->reloadFromDisk(urls);
        emit AppEvents::shared()->filesChanged(m_directory);
        save();
    }
    for (const QString &error : errors)
        SessionAlerts::showError(error);
    emit revertDone(item);
}

void ChatSession::accept(const QUuid &item)
{
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Changes)
        return;
    ChatItem changed = m_items.at(index);
    changed.changes.accepted = true;
    replaceItem(index, changed);
    save();
}
