/*
 * Turns a Session into a JSON object, reads one back, and hashes one. toJson always writes id,
 * kind and title, and hands every optional field to Json::put. fromJson reads every member through
 * one Json::Reader, checks the reader and the kind only after all the reads, and then turns the
 * agent and mode text into their enums. qHash feeds the same fields in the same order, so it
 * agrees with the field-by-field equality of Session.
 */
#include "workspace/Session.h"

#include "platform/Json.h"
#include "workspace/ModelHash.h"

namespace {

// toJson and fromJson both use these member names, so changing one changes the stored format in
// both directions.
const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kTitle = QStringLiteral("title");
const QString kStartCommand = QStringLiteral("startCommand");
const QString kAgent = QStringLiteral("agent");
const QString kMode = QStringLiteral("mode");
const QString kModel = QStringLiteral("model");
const QString kEffort = QStringLiteral("effort");
const QString kChrome = QStringLiteral("chrome");
const QString kConversationID = QStringLiteral("conversationID");
const QString kImportedFrom = QStringLiteral("importedFrom");
const QString kForkOnResume = QStringLiteral("forkOnResume");
const QString kOriginalConversationID = QStringLiteral("originalConversationID");
const QString kArchived = QStringLiteral("archived");
const QString kLastActive = QStringLiteral("lastActive");
const QString kUnread = QStringLiteral("unread");
const QString kStarred = QStringLiteral("starred");
const QString kStarOrder = QStringLiteral("starOrder");

} // namespace

QString Session::rawValue(Kind kind)
{
    // Every kind other than Chat is written as "terminal"; kindFromRaw turns the text back into
    // the kind.
    return kind == Kind::Chat ? QStringLiteral("chat") : QStringLiteral("terminal");
}

std::optional<Session::Kind> Session::kindFromRaw(const QString &raw)
{
    // Matches are exact and case-sensitive: "Chat" or an empty string gives nullopt, and that
    // makes fromJson reject the whole session.
    if (raw == u"chat")
        return Kind::Chat;
    if (raw == u"terminal")
        return Kind::Terminal;
    return std::nullopt;
}

QJsonObject Session::toJson() const
{
    QJsonObject o;
    o.insert(kId, Json::uuidString(id));
    o.insert(kKind, rawValue(kind));
    o.insert(kTitle, title);
    Json::put(o, kStartCommand, startCommand);
    // agent and mode are written as their Agents raw text, and only when they are set.
    if (agent)
        o.insert(kAgent, Agents::rawValue(*agent));
    if (mode)
        o.insert(kMode, Agents::rawValue(*mode));
    Json::put(o, kModel, model);
    Json::put(o, kEffort, effort);
    Json::put(o, kChrome, chrome);
    Json::put(o, kConversationID, conversationID);
    Json::put(o, kImportedFrom, importedFrom);
    Json::put(o, kForkOnResume, forkOnResume);
    Json::put(o, kOriginalConversationID, originalConversationID);
    Json::put(o, kArchived, archived);
    Json::put(o, kLastActive, lastActive);
    Json::put(o, kUnread, unread);
    Json::put(o, kStarred, starred);
    Json::put(o, kStarOrder, starOrder);
    return o;
}

std::optional<Session> Session::fromJson(const QJsonValue &value)
{
    // Every member is read before any check, and the single r.ok() test after the reads covers all
    // of them.
    Json::Reader r(value);
    Session s;
    s.id = r.uuid(kId);
    // The kind is parsed here but assigned only after the reader has passed; unknown text ends in
    // nullopt below.
    const std::optional<Kind> kind = kindFromRaw(r.string(kKind));
    s.title = r.string(kTitle);
    s.startCommand = r.optString(kStartCommand);
    // agent and mode stay as raw text until the reader has passed. A missing member leaves the
    // field empty, but text that does not parse (such as "foo") rejects the whole session.
    const std::optional<QString> agent = r.optString(kAgent);
    const std::optional<QString> mode = r.optString(kMode);
    s.model = r.optString(kModel);
    s.effort = r.optString(kEffort);
    s.chrome = r.optBool(kChrome);
    s.conversationID = r.optString(kConversationID);
    s.importedFrom = r.optString(kImportedFrom);
    s.forkOnResume = r.optBool(kForkOnResume);
    s.originalConversationID = r.optString(kOriginalConversationID);
    s.archived = r.optBool(kArchived);
    s.lastActive = r.optDate(kLastActive);
    s.unread = r.optBool(kUnread);
    s.starred = r.optBool(kStarred);
    s.starOrder = r.optInteger(kStarOrder);
    if (!r.ok() || !kind)
        return std::nullopt;
    s.kind = *kind;
    if (agent) {
        s.agent = Agents::kindFromRaw(*agent);
        if (!s.agent)
            return std::nullopt;
    }
    if (mode) {
        s.mode = Agents::modeFromRaw(*mode);
        if (!s.mode)
            return std::nullopt;
    }
    return s;
}

size_t qHash(const Session &s, size_t seed)
{
    // Every field goes in, matching the defaulted operator==, so equal sessions hash equal. agent
    // and mode are hashed through their raw text as optional strings.
    ModelHash h(seed);
    h.add(s.id);
    h.add(Session::rawValue(s.kind));
    h.add(s.title);
    h.add(s.startCommand);
    h.add(s.agent ? std::optional<QString>(Agents::rawValue(*s.agent)) : std::nullopt);
    h.add(s.mode ? std::optional<QString>(Agents::rawValue(*s.mode)) : std::nullopt);
    h.add(s.model);
    h.add(s.effort);
    h.add(s.chrome);
    h.add(s.conversationID);
    h.add(s.importedFrom);
    h.add(s.forkOnResume);
    h.add(s.originalConversationID);
    h.add(s.archived);
    h.add(s.lastActive);
    h.add(s.unread);
    h.add(s.starred);
    h.add(s.starOrder);
    return h.value();
}
