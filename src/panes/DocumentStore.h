#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The open text documents of the process, keyed by file URL.
class DocumentStore : public QObject
{
    Q_OBJECT
public:
    static DocumentStore *shared();

    // Re-reads every open document from disk. A document with unsaved edits keeps them unless
    // its URL is in `force`. Publishes one change afterwards so that editors redraw.
    void reloadFromDisk(const QList<QUrl> &force = {});

    // Opens the file's document (reading it from disk) when it is not open yet; false when the
    // file cannot be read as text.
    bool open(const QUrl &url);
    bool isOpen(const QUrl &url) const { return m_documents.contains(url); }
    std::optional<QString> text(const QUrl &url) const;
    // An edit of an open document; ignored for a file that is not open.
    void setText(const QUrl &url, const QString &text);
    // The open document has edits that are not saved; false when the file is not open.
    bool isModified(const QUrl &url) const;
    // Writes the open document to its file; false when it is not open or the write failed.
    bool save(const QUrl &url);
    // Drops the open document, unsaved edits included; the file on disk is untouched.
    void close(const QUrl &url);

    // A line (from 1) to show when an editor for the file is next created.
    void setPendingReveal(const QUrl &url, int line) { m_pendingReveal.insert(url, line); }
    std::optional<int> takePendingReveal(const QUrl &url);

    static constexpr qint64 MaxFileBytes = 64LL * 1024 * 1024;

signals:
    void changed();

private:
    DocumentStore() = default;

    struct Document
    {
        QString text;
        QString saved;
    };
    QHash<QUrl, Document> m_documents;
    QHash<QUrl, int> m_pendingReveal;
};
