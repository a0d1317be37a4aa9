#include "agents/session/MemoryReaper.h"

#include "agents/session/ChatStore.h"
#include "chat/transcript/ChatHostStore.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QTimer>

namespace MemoryReaper {

void start()
{
    static QTimer *timer = nullptr;
    if (timer)
        return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(IntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, &MemoryReaper::run);
    timer->start();
}

void run()
{
    const QSet<QUuid> shown = Workspace::openSessions();
    for (const Project &project : ProjectStore::shared()->projects()) {
        for (const Session &session : project.foldedChats(shown, /*idleOnly=*/true)) {
            // The store keeps a chat that is running, waiting, loading or has queued prompts;
            // its view goes either way and comes back when the chat is shown again.
            ChatStore::shared()->release(session.id);
            ChatHostStore::shared()->remove(session.id);
        }
    }
}

} // namespace MemoryReaper
