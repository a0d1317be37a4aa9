#include "panes/DocumentStore.h"

DocumentStore *DocumentStore::shared()
{
    static DocumentStore *instance = new DocumentStore;
    return instance;
}

void DocumentStore::reloadFromDisk(const QList<QUrl> &force)
{
    Q_UNUSED(force)
    // No editor registers documents here yet, so there is nothing to re-read; the change is
    // still published so that observers see every reload request.
    emit changed();
}
