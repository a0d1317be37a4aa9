#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

// The cache of chat views, most recently shown last. The transcript view registers what it
// caches; others drop an entry when its chat goes away (the chat itself is not touched).
class ChatHostStore : public QObject
{
    Q_OBJECT
public:
    static ChatHostStore *shared();

    void shown(const QUuid &session);
    bool contains(const QUuid &session) const { return m_order.contains(session); }
    QList<QUuid> order() const { return m_order; }
    // Drops the chat's cached view; nothing happens when none is cached.
    void remove(const QUuid &session);

signals:
    // The view cached for this chat must leave its parent and be deleted.
    void removed(const QUuid &session);

private:
    ChatHostStore() = default;
    QList<QUuid> m_order;
};
