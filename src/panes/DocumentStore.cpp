/*
 * Holds each open file's text beside the text last read or saved; a document counts as modified
 * exactly when the two differ. Every change to the set of documents or to their texts emits
 * changed. Pending reveals are one-shot lines kept apart from the documents.
 */
#include "panes/DocumentStore.h"

#include "platform/Files.h"

DocumentStore *DocumentStore::shared()
{
    static DocumentStore *instance = new DocumentStore;
    return instance;
}

void DocumentStore::reloadFromDisk(const QList<QUrl> &force)
{
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        // Documents with unsaved edits are skipped unless forced; a file that can no longer be
        // read keeps its text in memory.
        if (it->text != it->saved && !force.contains(it.key()))
            continue;
        const Result<QByteArray> bytes = Files::readBounded(it.key().toLocalFile(), MaxFileBytes);
        if (!bytes)
            continue;
        // Setting both sides leaves the reloaded document unmodified, even when it was forced over
        // edits.
        it->text = it->saved = QString::fromUtf8(*bytes);
    }
    // Emitted once after the loop, even when nothing was re-read.
    emit changed();
}

bool DocumentStore::open(const QUrl &url)
{
    // An open document is reused, so a second open never discards unsaved edits.
    if (m_documents.contains(url))
        return true;
    const Result<QByteArray> bytes = Files::readBounded(url.toLocalFile(), MaxFileBytes);
    if (!bytes)
        return false;
    const QString text = QString::fromUtf8(*bytes);
    m_documents.insert(url, {text, text});
    emit changed();
    return true;
}

std::optional<QString> DocumentStore::text(const QUrl &url) const
{
    const auto it = m_documents.constFind(url);
    return it == m_documents.cend() ? std::nullopt : std::optional(it->text);
}

void DocumentStore::setText(const QUrl &url, const QString &text)
{
    const auto it = m_documents.find(url);
    // Setting the same text again emits nothing.
    if (it == m_documents.end() || it->text == text)
        return;
    it->text = text;
    emit changed();
}

bool DocumentStore::isModified(const QUrl &url) const
{
    const auto it = m_documents.constFind(url);
    return it != m_documents.cend() && it->text != it->saved;
}

bool DocumentStore::save(const QUrl &url)
{
    const auto it = m_documents.find(url);
    if (it == m_documents.end())
        return false;
    // Shared access: the file is not forced to owner-only permissions, as the default private
    // write would do.
    if (!Files::writeAtomically(url.toLocalFile(), it->text.toUtf8(), Files::Access::Shared))
        return false;
    // saved moves only after the write succeeded, so a failed save leaves the document modified.
    it->saved = it->text;
    emit changed();
    return true;
}

void DocumentStore::close(const QUrl &url)
{
    if (m_documents.remove(url))
        emit changed();
}

std::optional<int> DocumentStore::takePendingReveal(const QUrl &url)
{
    const auto it = m_pendingReveal.constFind(url);
    if (it == m_pendingReveal.cend())
        return std::nullopt;
    const int line = *it;
    // Erased on reading, so a reveal applies to one editor creation only.
    m_pendingReveal.erase(it);
    return line;
}
