/*
 * Keeps session ids ordered by when they were last shown; remove signals only for ids it held.
 */
#include "chat/transcript/ChatHostStore.h"

ChatHostStore *ChatHostStore::shared()
{
    static ChatHostStore *instance = new ChatHostStore;
    return instance;
}

void ChatHostStore::shown(const QUuid &session)
{
    // Moves a repeated id to the end instead of duplicating it.
    m_order.removeAll(session);
    m_order.append(session);
}

void ChatHostStore::remove(const QUuid &session)
{
    if (m_order.removeAll(session) == 0)
        return;
    emit removed(session);
}
