#pragma once

#include "workspace/Session.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// A folder on disk (or on a remote host) with its chats and terminals.
struct Project
{
    QUuid id;
    QString path;            // compared as exact text
    QList<Session> sessions; // stored order; new ones are appended
    std::optional<bool> starred;
    std::optional<QString> remote; // the host of a remote project; such projects are never stored
    std::optional<QString> repo;   // owner/name

    bool operator==(const Project &) const = default;

    bool isStarred() const { return starred.value_or(false); }
    bool isRemote() const { return remote.has_value(); }

    // The first session with this identifier, or null.
    const Session *session(const QUuid &id) const;
    Session *session(const QUuid &id);

    // Live sessions as lists show them: chats by latest activity (ties keep stored order),
    // then terminals in stored order; archived sessions left out.
    QList<Session> orderedSessions() const;
    // The latest activity of any session, archived ones and terminals included.
    QDateTime lastActive() const;
    bool hasUnread() const;
    // The chats the sidebar may fold away and the reaper may release. `busy` holds the chats
    // that work or wait for an approval; `now` is taken once by the caller.
    QList<Session> foldedChats(const QSet<QUuid> &keeping,
        bool idleOnly,
        const QSet<QUuid> &busy,
        const QDateTime &now) const;
    // The same with the chat store's working and waiting chats, as of now.
    QList<Session> foldedChats(const QSet<QUuid> &keeping, bool idleOnly) const;

    QJsonObject toJson() const;
    // Strict: any bad session fails the whole project.
    static std::optional<Project> fromJson(const QJsonValue &value);
    // Keeps the good sessions of a project and counts the ones that could not be read; fails
    // only when the project's own fields are bad. Without a counter it is as strict as fromJson.
    static std::optional<Project> fromJsonDroppingSessions(
        const QJsonValue &value, int *droppedSessions);

    // A time earlier than anything the program records; stands in for an absent activity.
    static QDateTime distantPast();
};

size_t qHash(const Project &project, size_t seed = 0);

// One chat or terminal shown in the left column of a window.
struct PaneRef
{
    QUuid project;
    QUuid session;

    bool operator==(const PaneRef &) const = default;

    QJsonObject toJson() const;
    static std::optional<PaneRef> fromJson(const QJsonValue &value);
};

inline size_t qHash(const PaneRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.project, ref.session);
}
