#pragma once

#include <QString>
#include <QUuid>

#include <optional>

class ChatSession;
struct Session;

// What the chat store needs of the remote link's client: chats of projects that live on
// another machine are mirrored by it, and it knows which host each mirrored chat belongs to.
// The remote client installs itself with ChatStore::setRemoteHooks; without it every chat is
// local.
class RemoteChatHooks
{
public:
    virtual ~RemoteChatHooks() = default;

    // A mirrored chat for a session of a project on `host`, or null when the session is not a
    // chat. The chat store takes ownership of what it gets.
    virtual ChatSession *chatSession(
        const Session &record, const QUuid &projectID, const QString &host) = 0;
    // The host of a mirrored chat; nothing for a local one.
    virtual std::optional<QString> hostOf(const ChatSession *chat) const = 0;
    // Runs the close action of a mirrored chat's link.
    virtual void close(ChatSession *chat) = 0;
};
