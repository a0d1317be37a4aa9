#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The open text documents of the process, keyed by file URL.
class DocumentStore : public QObject
{
    Q_OBJECT
public:
    static DocumentStore *shared();

    // Re-reads every open document from disk. A document with unsaved edits keeps them unless
    // its URL is in `force`. Publishes one change afterwards so that editors redraw.
    void reloadFromDisk(const QList<QUrl> &force = {});

signals:
    void changed();

private:
    DocumentStore() = default;
};
