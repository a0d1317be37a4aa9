/*
 * Owns one TerminalView per session, made on demand through the installed factory and deleted on
 * close.
 */
#include "panes/TerminalStore.h"

TerminalStore *TerminalStore::shared()
{
    static TerminalStore *instance = new TerminalStore;
    return instance;
}

TerminalView *TerminalStore::view(const QUuid &session, const QString &directory)
{
    if (TerminalView *existing = m_views.value(session))
        return existing;
    if (!m_factory)
        return nullptr;
    // A null result is not stored, so the next call asks the factory again.
    TerminalView *made = m_factory(session, directory);
    if (made)
        m_views.insert(session, made);
    return made;
}

bool TerminalStore::close(const QUuid &session)
{
    TerminalView *view = m_views.take(session);
    delete view;
    return view != nullptr;
}
