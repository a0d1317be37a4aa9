/*
 * Removes a remote terminal's entry through the one process-wide store, tells its host and
 * announces the closing.
 */
#include "remote/RemoteTerminalStore.h"

RemoteTerminalStore *RemoteTerminalStore::shared()
{
    static RemoteTerminalStore *instance = new RemoteTerminalStore;
    return instance;
}

bool RemoteTerminalStore::close(const QUuid &session)
{
    const auto it = m_entries.constFind(session);
    if (it == m_entries.cend())
        return false;
    // Copied before the erase, which invalidates the entry.
    const QString host = it->host;
    m_entries.erase(it);
    if (m_unsubscribe)
        m_unsubscribe(host, session);
    emit closed(session);
    return true;
}
