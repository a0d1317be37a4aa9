/*
 * Keeps one JSON file per chat in a private folder under app support, named by the chat's uuid.
 * save streams the items into a QSaveFile with owner-only permissions. load reads the file up to
 * MaxFileBytes and moves an unreadable or undecodable file aside.
 */
#include "agents/model/ChatArchive.h"

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ChatArchive {

QString folder()
{
    return Paths::appSupport() + QStringLiteral("/chats");
}

QString fileFor(const QUuid &chat)
{
    return folder() + u'/' + Json::uuidString(chat) + QStringLiteral(".json");
}

void save(const QList<ChatItem> &items, const QUuid &chat)
{
    // The parent folder is made first; only the result of making the chats folder decides whether
    // saving goes on.
    Paths::makePrivateDir(Paths::appSupport());
    if (!Paths::makePrivateDir(folder()))
        return;
    // Streamed into the atomic file rather than through Files::writeAtomically: a long chat is
    // then never held a second time as one block of bytes.
    QSaveFile file(fileFor(chat));
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !ChatItems::writeJson(items, &file)) {
        // Cancelling drops the temporary file, so the previous chat file stays as it was.
        file.cancelWriting();
        return;
    }
    file.commit();
}

void remove(const QUuid &chat)
{
    QFile::remove(fileFor(chat));
}

Loaded load(const QUuid &chat)
{
    const QString path = fileFor(chat);
    if (!QFileInfo::exists(path))
        return {};
    // A file over MaxFileBytes, or one that fails to read, ends in the same move-aside branch as
    // bad JSON.
    const Result<QByteArray> bytes = Files::readBounded(path, MaxFileBytes);
    if (bytes) {
        if (auto items = ChatItems::fromJsonBytes(*bytes))
            return {std::move(*items), {}};
    }
    return {{}, Files::moveAside(path)};
}

} // namespace ChatArchive
