// What each agent reply changed in the project folder.
#include "agents/session/ChatSession.h"

#include "git/GitSnapshot.h"
#include "panes/DocumentStore.h"
#include "platform/AppEvents.h"

#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

namespace {

struct Collected
{
    std::optional<QString> after;
    QList<GitChange> changes;
};

Collected collect(const QString &folder, const QString &before)
{
    Collected result;
    result.after = GitSnapshot::snapshot(folder);
    if (result.after)
        result.changes = GitSnapshot::changes(before, *result.after, folder);
    return result;
}

} // namespace

void ChatSession::collectChanges()
{
    if (!m_beforeTree) {
        if (m_touchedFiles.isEmpty())
            return;
        QStringList paths(m_touchedFiles.cbegin(), m_touchedFiles.cend());
        std::sort(paths.begin(), paths.end());
        const QString prefix = m_directory + u'/';
        for (QString &path : paths) {
            if (path.startsWith(prefix))
                path = path.mid(prefix.size());
        }
        appendItem(ChatItem::notice(QStringLiteral("触ったファイル：")
            + paths.join(QStringLiteral("、"))
            + QStringLiteral("\n（Git のプロジェクトではないため、差分と取り消しは使えません）")));
        return;
    }
    const QString before = *m_beforeTree;
    auto *watcher = new QFutureWatcher<Collected>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, before] {
        watcher->deleteLater();
        const Collected collected = watcher->result();
        if (!collected.after)
            return;
        // A turn sent meanwhile has its own before tree; it must not be moved.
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
    if (!GitSnapshot::restore(path, m_items.at(index).changes.before, m_directory))
        return;
    ChatItem changed = m_items.at(index);
    changed.changes.reverted.insert(path);
    replaceItem(index, changed);
    DocumentStore::shared()->reloadFromDisk({QUrl::fromLocalFile(m_directory + u'/' + path)});
    emit AppEvents::shared()->filesChanged(m_directory);
    save();
}

void ChatSession::revertAll(const QUuid &item)
{
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Changes)
        return;
    const ChangeSet set = m_items.at(index).changes;
    for (const GitChange &file : set.files) {
        if (!set.reverted.contains(file.path))
            revert(file.path, item);
    }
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
