/*
 * Implements the project record: finding and ordering its sessions, choosing which chats may be
 * folded away, and converting to and from JSON and a hash. Folding starts from orderedSessions and
 * reads its limits from the defaults store; the two-argument overload supplies the busy chats from
 * the chat store and the current time. Reading goes through one helper for the project's own
 * fields, after which sessions are parsed one by one, either strictly or skipping and counting bad
 * ones.
 */
#include "workspace/Project.h"

#include "agents/session/ChatStore.h"
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "workspace/ModelHash.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

const QString kId = QStringLiteral("id");
const QString kPath = QStringLiteral("path");
const QString kSessions = QStringLiteral("sessions");
const QString kStarred = QStringLiteral("starred");
const QString kRemote = QStringLiteral("remote");
const QString kRepo = QStringLiteral("repo");

// A whole number stored under `key`, or the fallback for anything else.
qint64 integerSetting(const QString &key, qint64 fallback)
{
    const QJsonValue v = Defaults::shared()->value(key);
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // Accepts only whole numbers within ±1e15, well inside the exact range of a double; 5.5, NaN
    // or 1e20 give the fallback.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 1e15)
        return fallback;
    return qint64(d);
}

// Reads the project's own fields; sessions are left to the caller.
std::optional<Project> readProjectFields(Json::Reader &r, QJsonArray *sessions)
{
    Project p;
    p.id = r.uuid(kId);
    p.path = r.string(kPath);
    *sessions = r.array(kSessions);
    p.starred = r.optBool(kStarred);
    p.remote = r.optString(kRemote);
    p.repo = r.optString(kRepo);
    // The reader is checked once, after every field has been read, so a failure in any of them
    // rejects the project.
    if (!r.ok())
        return std::nullopt;
    return p;
}

} // namespace

QDateTime Project::distantPast()
{
    // Year 1, UTC; built once on first use.
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

const Session *Project::session(const QUuid &id) const
{
    for (const Session &s : sessions) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

Session *Project::session(const QUuid &id)
{
    for (Session &s : sessions) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

QList<Session> Project::orderedSessions() const
{
    QList<Session> chats;
    QList<Session> terminals;
    for (const Session &s : sessions) {
        if (s.isArchived())
            continue;
        (s.isChat() ? chats : terminals).append(s);
    }
    const QDateTime past = distantPast();
    // stable_sort keeps stored order among chats with equal activity, and an absent lastActive
    // counts as the distant past, so those chats sink to the end.
    std::stable_sort(chats.begin(), chats.end(), [&past](const Session &a, const Session &b) {
        return a.lastActive.value_or(past) > b.lastActive.value_or(past);
    });
    // Terminals keep their stored order and always follow every chat.
    return chats + terminals;
}

QDateTime Project::lastActive() const
{
    QDateTime latest = distantPast();
    for (const Session &s : sessions) {
        if (s.lastActive && *s.lastActive > latest)
            latest = *s.lastActive;
    }
    return latest;
}

bool Project::hasUnread() const
{
    return std::any_of(sessions.cbegin(), sessions.cend(), [](const Session &s) {
        return s.isUnread() && !s.isArchived();
    });
}

QList<Session> Project::foldedChats(
    const QSet<QUuid> &keeping, bool idleOnly, const QSet<QUuid> &busy, const QDateTime &now) const
{
    QList<Session> candidates;
    for (const Session &s : orderedSessions()) {
        if (s.isChat() && !s.isStarred() && !s.isUnread())
            candidates.append(s);
    }
    // Example: with count 5 and seven candidates, the first five (the most recent) stay visible
    // and the last two are examined; a stored count of 0 or below still keeps one visible.
    const qint64 count = integerSetting(QStringLiteral("fold.project.count"), 5);
    const qint64 idleHours = integerSetting(QStringLiteral("fold.project.idleHours"), 0);
    const qint64 visible = std::max<qint64>(count, 1);
    if (candidates.size() <= visible)
        return {};
    candidates.remove(0, visible);

    const QDateTime past = distantPast();
    // idleHours 0 turns the idle test off; 24 would fold only chats last active more than a day
    // before now.
    const QDateTime idleLimit = now.addSecs(-idleHours * 3600);
    const QDateTime hourAgo = now.addSecs(-3600);
    QList<Session> folded;
    for (const Session &s : std::as_const(candidates)) {
        const QDateTime active = s.lastActive.value_or(past);
        if (idleHours >= 1 && !(active < idleLimit))
            continue;
        if (idleOnly && active > hourAgo)
            continue;
        // Chats that are kept or busy never fold, however old they are.
        if (keeping.contains(s.id) || busy.contains(s.id))
            continue;
        folded.append(s);
    }
    return folded;
}

QList<Session> Project::foldedChats(const QSet<QUuid> &keeping, bool idleOnly) const
{
    const ChatStore *chats = ChatStore::shared();
    return foldedChats(
        keeping, idleOnly, chats->working() | chats->waiting(), QDateTime::currentDateTimeUtc());
}

QJsonObject Project::toJson() const
{
    QJsonArray list;
    for (const Session &s : sessions)
        list.append(s.toJson());
    QJsonObject o;
    o.insert(kId, Json::uuidString(id));
    o.insert(kPath, path);
    o.insert(kSessions, list);
    Json::put(o, kStarred, starred);
    Json::put(o, kRemote, remote);
    Json::put(o, kRepo, repo);
    return o;
}

std::optional<Project> Project::fromJson(const QJsonValue &value)
{
    return fromJsonDroppingSessions(value, nullptr);
}

std::optional<Project> Project::fromJsonDroppingSessions(
    const QJsonValue &value, int *droppedSessions)
{
    Json::Reader r(value);
    QJsonArray list;
    std::optional<Project> p = readProjectFields(r, &list);
    if (!p)
        return std::nullopt;
    p->sessions.reserve(list.size());
    for (const QJsonValue &item : std::as_const(list)) {
        // With a counter, an unreadable session is skipped and counted; without one, it ends the
        // read, so fromJson is this function with a null counter.
        std::optional<Session> s = Session::fromJson(item);
        if (s)
            p->sessions.append(std::move(*s));
        else if (droppedSessions)
            ++*droppedSessions;
        else
            return std::nullopt; // strict: one bad session fails the project
    }
    return p;
}

size_t qHash(const Project &p, size_t seed)
{
    ModelHash h(seed);
    h.add(p.id);
    h.add(p.path);
    // Putting the count before the per-session hashes separates lists of different lengths from
    // the fields hashed after them.
    h.add(p.sessions.size());
    for (const Session &s : p.sessions)
        h.add(qHash(s));
    h.add(p.starred);
    h.add(p.remote);
    h.add(p.repo);
    return h.value();
}

QJsonObject PaneRef::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("project"), Json::uuidString(project));
    o.insert(QStringLiteral("session"), Json::uuidString(session));
    return o;
}

std::optional<PaneRef> PaneRef::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    PaneRef ref;
    ref.project = r.uuid(QStringLiteral("project"));
    ref.session = r.uuid(QStringLiteral("session"));
    // Both identifiers must read, or there is no reference.
    if (!r.ok())
        return std::nullopt;
    return ref;
}
