#pragma once

#include "agents/model/ChatItem.h"

#include <QList>
#include <QString>
#include <QUuid>

// The chat files: one compact JSON array of items per chat, in a private folder (transcripts
// hold commands and their output).
namespace ChatArchive {

QString folder();
QString fileFor(const QUuid &chat);

// Writes the whole list atomically; errors are swallowed and the chat lives on in memory.
void save(const QList<ChatItem> &items, const QUuid &chat);
// Removes the chat's file; a missing file is fine.
void remove(const QUuid &chat);

struct Loaded
{
    QList<ChatItem> items;
    // Set when the file existed but could not be read or decoded; it was moved aside here.
    QString movedAsideTo;
};
// Reads a chat file (off the GUI thread: it may be large). A missing file is an empty chat;
// an undecodable one is moved aside so that the next save does not destroy it.
Loaded load(const QUuid &chat);

constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;

} // namespace ChatArchive
