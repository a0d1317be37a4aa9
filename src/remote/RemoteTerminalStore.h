#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

// The device-side views of terminals that run on a remote host, by session identifier.
class RemoteTerminalStore : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString host;
        QUuid project;
    };

    static RemoteTerminalStore *shared();

    void add(const QUuid &session, const Entry &entry) { m_entries.insert(session, entry); }
    bool contains(const QUuid &session) const { return m_entries.contains(session); }
    // Removes the entry; when there was one, tells its host that this device no longer shows
    // the terminal ("termUnsubscribe") and drops the view. False when there was none.
    bool close(const QUuid &session);

    // How a message reaches a host; installed by the remote client (dropped while unset).
    using Unsubscribe = std::function<void(const QString &host, const QUuid &session)>;
    void setUnsubscribe(Unsubscribe send) { m_unsubscribe = std::move(send); }

signals:
    void closed(const QUuid &session);

private:
    RemoteTerminalStore() = default;
    QHash<QUuid, Entry> m_entries;
    Unsubscribe m_unsubscribe;
};
