#include "agents/model/ChatArchive.h"

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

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
    Paths::makePrivateDir(Paths::appSupport());
    if (!Paths::makePrivateDir(folder()))
        return;
    Files::writeAtomically(fileFor(chat), Json::compact(ChatItems::toJson(items)));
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
    const Result<QByteArray> bytes = Files::readBounded(path, MaxFileBytes);
    if (bytes) {
        if (const auto array = Json::parseArray(*bytes)) {
            if (auto items = ChatItems::fromJson(*array))
                return {std::move(*items), {}};
        }
    }
    return {{}, Files::moveAside(path)};
}

} // namespace ChatArchive
