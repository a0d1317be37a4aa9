#include "agents/model/ChatItem.h"

#include "platform/Json.h"

#include <algorithm>

namespace {

const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");
const QString kTool = QStringLiteral("tool");
const QString kChanges = QStringLiteral("changes");
const QString kNotice = QStringLiteral("notice");
const QString kError = QStringLiteral("error");
const QString kApproval = QStringLiteral("approval");
const QString kPayload = QStringLiteral("_0");

const QStringList &caseNames()
{
    static const QStringList names{kUser, kAssistant, kTool, kChanges, kNotice, kError, kApproval};
    return names;
}

QString caseName(ChatItem::Kind kind)
{
    return caseNames().at(int(kind));
}

} // namespace

QJsonObject ChangeSet::toJson() const
{
    QJsonArray fileArray;
    for (const GitChange &change : files)
        fileArray.append(change.toJson());
    QStringList paths(reverted.begin(), reverted.end());
    std::sort(paths.begin(), paths.end()); // stable output for a set
    return {{QStringLiteral("before"), before},
            {QStringLiteral("after"), after},
            {QStringLiteral("files"), fileArray},
            {QStringLiteral("reverted"), QJsonArray::fromStringList(paths)},
            {QStringLiteral("accepted"), accepted}};
}

std::optional<ChangeSet> ChangeSet::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    ChangeSet set;
    set.before = r.string(QStringLiteral("before"));
    set.after = r.string(QStringLiteral("after"));
    const QJsonArray fileArray = r.array(QStringLiteral("files"));
    const QStringList paths = r.stringList(QStringLiteral("reverted"));
    set.accepted = r.boolean(QStringLiteral("accepted"));
    if (!r.ok())
        return std::nullopt;
    for (const QJsonValue &v : fileArray) {
        const auto change = GitChange::fromJson(v);
        if (!change)
            return std::nullopt;
        set.files.append(*change);
    }
    set.reverted = QSet<QString>(paths.begin(), paths.end());
    return set;
}

ChatItem ChatItem::user(const QString &text, const std::optional<QString> &from)
{
    ChatItem item;
    item.kind = Kind::User;
    item.text = text;
    item.from = from;
    return item;
}

ChatItem ChatItem::assistant(const QString &text, const std::optional<QString> &textKey)
{
    ChatItem item;
    item.kind = Kind::Assistant;
    item.text = text;
    item.textKey = textKey;
    return item;
}

ChatItem ChatItem::tool(const QString &name, const QString &detail, ToolState state, const std::optional<QString> &toolID)
{
    ChatItem item;
    item.kind = Kind::Tool;
    item.name = name;
    item.detail = detail;
    item.toolState = state;
    item.toolID = toolID;
    return item;
}

ChatItem ChatItem::changeSet(const ChangeSet &changes)
{
    ChatItem item;
    item.kind = Kind::Changes;
    item.changes = changes;
    return item;
}

ChatItem ChatItem::notice(const QString &text)
{
    ChatItem item;
    item.kind = Kind::Notice;
    item.text = text;
    return item;
}

ChatItem ChatItem::error(const QString &text)
{
    ChatItem item;
    item.kind = Kind::Error;
    item.text = text;
    return item;
}

ChatItem ChatItem::approval(const QString &tool, const QString &detail, ApprovalState state)
{
    ChatItem item;
    item.kind = Kind::Approval;
    item.name = tool;
    item.detail = detail;
    item.approvalState = state;
    return item;
}

QString ChatItem::rawValue(ToolState state)
{
    switch (state) {
    case ToolState::Running:
        return QStringLiteral("running");
    case ToolState::Done:
        return QStringLiteral("done");
    case ToolState::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<ChatItem::ToolState> ChatItem::toolStateFromRaw(const QString &raw)
{
    for (ToolState s : {ToolState::Running, ToolState::Done, ToolState::Failed}) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

QString ChatItem::rawValue(ApprovalState state)
{
    switch (state) {
    case ApprovalState::Waiting:
        return QStringLiteral("waiting");
    case ApprovalState::Allowed:
        return QStringLiteral("allowed");
    case ApprovalState::Always:
        return QStringLiteral("always");
    case ApprovalState::AllTool:
        return QStringLiteral("allTool");
    case ApprovalState::Denied:
        return QStringLiteral("denied");
    }
    return {};
}

std::optional<ChatItem::ApprovalState> ChatItem::approvalStateFromRaw(const QString &raw)
{
    for (ApprovalState s : {ApprovalState::Waiting,
                            ApprovalState::Allowed,
                            ApprovalState::Always,
                            ApprovalState::AllTool,
                            ApprovalState::Denied}) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

QJsonObject ChatItem::toJson() const
{
    QJsonObject payload;
    switch (kind) {
    case Kind::User:
    case Kind::Assistant:
    case Kind::Notice:
    case Kind::Error:
        payload.insert(kPayload, text);
        break;
    case Kind::Changes:
        payload.insert(kPayload, changes.toJson());
        break;
    case Kind::Tool:
        payload.insert(QStringLiteral("name"), name);
        payload.insert(QStringLiteral("detail"), detail);
        payload.insert(QStringLiteral("state"), rawValue(toolState));
        break;
    case Kind::Approval:
        payload.insert(QStringLiteral("tool"), name);
        payload.insert(QStringLiteral("detail"), detail);
        payload.insert(QStringLiteral("state"), rawValue(approvalState));
        break;
    }
    QJsonObject object{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("kind"), QJsonObject{{caseName(kind), payload}}}};
    Json::put(object, QStringLiteral("toolID"), toolID);
    Json::put(object, QStringLiteral("textKey"), textKey);
    Json::put(object, QStringLiteral("from"), from);
    return object;
}

std::optional<ChatItem> ChatItem::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    ChatItem item;
    item.id = r.uuid(QStringLiteral("id"));
    const QJsonObject kindObject = r.object(QStringLiteral("kind"));
    item.toolID = r.optString(QStringLiteral("toolID"));
    item.textKey = r.optString(QStringLiteral("textKey"));
    item.from = r.optString(QStringLiteral("from"));
    if (!r.ok())
        return std::nullopt;

    const auto name = Json::singleCase(kindObject, caseNames());
    if (!name)
        return std::nullopt;
    item.kind = ChatItem::Kind(caseNames().indexOf(*name));
    Json::Reader p(kindObject.value(*name));
    switch (item.kind) {
    case Kind::User:
    case Kind::Assistant:
    case Kind::Notice:
    case Kind::Error:
        item.text = p.string(kPayload);
        break;
    case Kind::Changes: {
        const auto changes = ChangeSet::fromJson(p.object().value(kPayload));
        if (!changes)
            return std::nullopt;
        item.changes = *changes;
        break;
    }
    case Kind::Tool: {
        item.name = p.string(QStringLiteral("name"));
        item.detail = p.string(QStringLiteral("detail"));
        const auto state = toolStateFromRaw(p.string(QStringLiteral("state")));
        if (!state)
            return std::nullopt;
        item.toolState = *state;
        break;
    }
    case Kind::Approval: {
        item.name = p.string(QStringLiteral("tool"));
        item.detail = p.string(QStringLiteral("detail"));
        const auto state = approvalStateFromRaw(p.string(QStringLiteral("state")));
        if (!state)
            return std::nullopt;
        item.approvalState = *state;
        break;
    }
    }
    if (!p.ok())
        return std::nullopt;
    return item;
}

QJsonObject QueuedMessage::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), Json::uuidString(id)}, {QStringLiteral("text"), text}};
    Json::put(object, QStringLiteral("from"), from);
    return object;
}

std::optional<QueuedMessage> QueuedMessage::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    QueuedMessage message;
    message.id = r.uuid(QStringLiteral("id"));
    message.text = r.string(QStringLiteral("text"));
    message.from = r.optString(QStringLiteral("from"));
    if (!r.ok())
        return std::nullopt;
    return message;
}

namespace ChatItems {

QJsonArray toJson(const QList<ChatItem> &items)
{
    QJsonArray array;
    for (const ChatItem &item : items)
        array.append(item.toJson());
    return array;
}

std::optional<QList<ChatItem>> fromJson(const QJsonArray &array)
{
    QList<ChatItem> items;
    items.reserve(array.size());
    for (const QJsonValue &v : array) {
        auto item = ChatItem::fromJson(v);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

} // namespace ChatItems
