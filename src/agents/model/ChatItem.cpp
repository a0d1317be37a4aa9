/*
 * Encodes and decodes chat transcript items in two ways that give the same result: through
 * QJsonObject with Json::Reader, and, for the chat file, through a streaming Json::Writer and
 * Json::Cursor that build no document tree. Each item is an object with an id, a "kind" object
 * holding one member named after its case, and the optional toolID, textKey and from. The
 * streaming writer emits every key in alphabetical order, matching the QJsonObject output. The
 * streaming reader records a Got verdict for each member, lets a repeated member replace the
 * earlier one, and fails the whole list as soon as one item fails.
 */
#include "agents/model/ChatItem.h"

#include "platform/Json.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");
const QString kTool = QStringLiteral("tool");
const QString kChanges = QStringLiteral("changes");
const QString kNotice = QStringLiteral("notice");
const QString kError = QStringLiteral("error");
const QString kApproval = QStringLiteral("approval");
// Cases holding a single value (text, or a change set) keep it under this key inside the case
// object.
const QString kPayload = QStringLiteral("_0");

const QStringList &caseNames()
{
    // The order must match ChatItem::Kind: caseName indexes this list by the enum value, and
    // fromJson turns the found index back into a Kind.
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
    // All members are read before the one ok() check, so a missing or mistyped member anywhere
    // rejects the set.
    if (!r.ok())
        return std::nullopt;
    // A single undecodable file entry rejects the whole set instead of being dropped.
    for (const QJsonValue &v : fileArray) {
        const auto change = GitChange::fromJson(v);
        if (!change)
            return std::nullopt;
        set.files.append(*change);
    }
    // Duplicate reverted paths collapse into one entry here.
    set.reverted = QSet<QString>(paths.begin(), paths.end());
    return set;
}

ChatItem ChatItem::user(const QString &text, const std::optional<QString> &from)
{
    // Each factory sets only the fields its kind uses; the others keep their defaults, and the
    // member initializer draws a fresh uuid.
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

ChatItem ChatItem::tool(const QString &name,
    const QString &detail,
    ToolState state,
    const std::optional<QString> &toolID)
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
    // This list must name every ToolState, or the missing one will never parse back.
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
    // This list must name every ApprovalState, or the missing one will never parse back.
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
    // The payload shape depends on kind. Text kinds put their text under "_0", and Changes nests
    // the set there. Tool and Approval use named members; the tool's name is stored as "name" for
    // Tool but as "tool" for Approval.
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

    // singleCase picks the case name out of kindObject against caseNames; nullopt rejects the
    // item.
    const auto name = Json::singleCase(kindObject, caseNames());
    if (!name)
        return std::nullopt;
    // The index lies within Kind's range because the name came from caseNames itself.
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
        // p.object() is the case object, so the nested set under "_0" is handed whole to
        // ChangeSet::fromJson.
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
    // This catches a missing or mistyped text, name or detail read through p, which the switch
    // itself never checked.
    if (!p.ok())
        return std::nullopt;
    return item;
}

QJsonObject QueuedMessage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), Json::uuidString(id)}, {QStringLiteral("text"), text}};
    Json::put(object, QStringLiteral("from"), from);
    return object;
}

std::optional<QueuedMessage> QueuedMessage::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    QueuedMessage message;
    // The three members are read before checking, so a single ok() test covers a bad id or text.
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
    // Reserving avoids regrowth; one bad element discards every item decoded so far.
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

namespace {

using Json::Cursor;
using L1 = QLatin1StringView;

// The names of the cases, in the order of ChatItem::Kind.
const std::initializer_list<L1> kCaseKeys{L1("user"),
    L1("assistant"),
    L1("tool"),
    L1("changes"),
    L1("notice"),
    L1("error"),
    L1("approval")};

// Keys go out in sorted order throughout: the order QJsonObject gives them.
void write(Json::Writer &w, const GitChange &change)
{
    // Keys go out alphabetically (added, kind, path, removed) so these bytes match the compact
    // QJsonObject form.
    w.beginObject();
    w.key(L1("added"));
    w.value(change.added);
    w.key(L1("kind"));
    w.value(QStringView(GitChange::rawValue(change.kind)));
    w.key(L1("path"));
    w.value(QStringView(change.path));
    w.key(L1("removed"));
    w.value(change.removed);
    w.endObject();
}

void write(Json::Writer &w, const ChangeSet &set)
{
    w.beginObject();
    // The set's keys follow the same alphabetical rule: accepted, after, before, files, reverted.
    w.key(L1("accepted"));
    w.value(set.accepted);
    w.key(L1("after"));
    w.value(QStringView(set.after));
    w.key(L1("before"));
    w.value(QStringView(set.before));
    w.key(L1("files"));
    w.beginArray();
    for (const GitChange &change : set.files)
        write(w, change);
    w.endArray();
    w.key(L1("reverted"));
    w.beginArray();
    QStringList paths(set.reverted.begin(), set.reverted.end());
    std::sort(paths.begin(), paths.end()); // stable output for a set
    for (const QString &path : std::as_const(paths))
        w.value(QStringView(path));
    w.endArray();
    w.endObject();
}

void writeOptional(Json::Writer &w, L1 key, const std::optional<QString> &value)
{
    // An absent optional writes nothing at all, not null, so a reader sees the member as missing.
    if (value) {
        w.key(key);
        w.value(QStringView(*value));
    }
}

void write(Json::Writer &w, const ChatItem &item)
{
    w.beginObject();
    // Top-level keys sort as from, id, kind, textKey, toolID, which is why the optional members
    // are split around id and kind.
    writeOptional(w, L1("from"), item.from);
    w.key(L1("id"));
    w.value(item.id);
    w.key(L1("kind"));
    w.beginObject();
    // kCaseKeys indexed by the enum value gives the case name, so kCaseKeys must stay in Kind
    // order.
    w.key(kCaseKeys.begin()[int(item.kind)]);
    w.beginObject();
    switch (item.kind) {
    case ChatItem::Kind::User:
    case ChatItem::Kind::Assistant:
    case ChatItem::Kind::Notice:
    case ChatItem::Kind::Error:
        w.key(L1("_0"));
        w.value(QStringView(item.text));
        break;
    case ChatItem::Kind::Changes:
        w.key(L1("_0"));
        write(w, item.changes);
        break;
    case ChatItem::Kind::Tool:
        w.key(L1("detail"));
        w.value(QStringView(item.detail));
        w.key(L1("name"));
        w.value(QStringView(item.name));
        w.key(L1("state"));
        w.value(QStringView(ChatItem::rawValue(item.toolState)));
        break;
    case ChatItem::Kind::Approval:
        // Approval's keys sort as detail, state, tool, unlike Tool's detail, name, state, because
        // its name is stored under "tool".
        w.key(L1("detail"));
        w.value(QStringView(item.detail));
        w.key(L1("state"));
        w.value(QStringView(ChatItem::rawValue(item.approvalState)));
        w.key(L1("tool"));
        w.value(QStringView(item.name));
        break;
    }
    w.endObject();
    w.endObject();
    writeOptional(w, L1("textKey"), item.textKey);
    writeOptional(w, L1("toolID"), item.toolID);
    w.endObject();
}

// A guess of the output size for mostly ASCII text; the writer grows its buffer if it is short.
qsizetype expectedBytes(const QList<ChatItem> &items)
{
    // Example: one user item with 20 characters of text and no changes counts 20 + 160 = 180
    // units; the 50% margin makes a first buffer of 270.
    qsizetype units = 0;
    for (const ChatItem &item : items) {
        units += item.text.size() + item.name.size() + item.detail.size() + 160;
        for (const GitChange &change : item.changes.files)
            units += change.path.size() + 64;
        for (const QString &path : item.changes.reverted)
            units += path.size() + 4;
    }
    return units + units / 2;
}

void writeAll(Json::Writer &w, const QList<ChatItem> &items)
{
    w.beginArray();
    for (const ChatItem &item : items)
        write(w, item);
    w.endArray();
}

// How one member's value turned out. A repeated member replaces the earlier one, as in
// QJsonDocument, so the verdict on each member is kept until its object ends.
enum class Got { Missing, Null, Wrong, Ok };

// Reads a value of one JSON type; null and other types are told apart for the strict rules.
template <Cursor::Type Wanted, typename Value, bool (Cursor::*Read)(Value &)>
Got readTyped(Cursor &c, Value &out)
{
    // Example, when a string is wanted: "x" gives Ok, null gives Null, and 5 gives Wrong. The
    // unwanted value is still consumed, so the cursor moves on to the next member.
    const Cursor::Type type = c.peek();
    if (type == Wanted)
        return (c.*Read)(out) ? Got::Ok : Got::Wrong;
    if (type == Cursor::Type::Null) {
        c.readNull();
        return Got::Null;
    }
    c.skip();
    return Got::Wrong;
}

Got readText(Cursor &c, QString &out)
{
    return readTyped<Cursor::Type::String, QString, &Cursor::readString>(c, out);
}

Got readNumber(Cursor &c, double &out)
{
    return readTyped<Cursor::Type::Number, double, &Cursor::readNumber>(c, out);
}

Got readBool(Cursor &c, bool &out)
{
    return readTyped<Cursor::Type::Bool, bool, &Cursor::readBool>(c, out);
}

// A value of the wrong type, or null.
Got readOther(Cursor &c)
{
    if (c.peek() == Cursor::Type::Null) {
        c.readNull();
        return Got::Null;
    }
    c.skip();
    return Got::Wrong;
}

// Whole numbers that a double holds exactly, as Json::Reader::integer takes them.
std::optional<qint64> wholeNumber(Got got, double value)
{
    // Example: 3.0 gives 3, while 3.5, infinity, NaN or a value past 2^53 give nullopt. So does a
    // member that was null or missing, because got is not Ok.
    if (got != Got::Ok || !std::isfinite(value) || std::floor(value) != value
        || std::fabs(value) > 9007199254740992.0)
        return std::nullopt;
    return qint64(value);
}

// Each reader below consumes one whole value and says whether it decoded; a syntax error
// leaves the cursor failed, which the caller checks once at the end.
bool readChange(Cursor &c, GitChange &change)
{
    // A non-object entry is skipped so the enclosing array can still be walked; the false result
    // fails the file anyway.
    if (c.peek() != Cursor::Type::Object)
        return c.skip(), false;
    c.enterObject();
    Got path = Got::Missing, kind = Got::Missing, added = Got::Missing, removed = Got::Missing;
    QString kindText;
    double addedValue = 0;
    double removedValue = 0;
    for (int m;
         (m = c.nextMember({L1("path"), L1("kind"), L1("added"), L1("removed")})) != Cursor::End;) {
        switch (m) {
        case 0:
            // A repeated key overwrites both the value and its verdict, so only its last
            // occurrence counts.
            path = readText(c, change.path);
            break;
        case 1:
            kind = readText(c, kindText);
            break;
        case 2:
            added = readNumber(c, addedValue);
            break;
        case 3:
            removed = readNumber(c, removedValue);
            break;
        default:
            c.skip();
        }
    }
    // The kind text is parsed only after the loop, so the last "kind" member decides.
    const auto kindValue = kind == Got::Ok ? GitChange::kindFromRaw(kindText) : std::nullopt;
    const auto addedCount = wholeNumber(added, addedValue);
    const auto removedCount = wholeNumber(removed, removedValue);
    // All four members are required; unlisted members were skipped and do not matter.
    if (path != Got::Ok || !kindValue || !addedCount || !removedCount)
        return false;
    change.kind = *kindValue;
    change.added = *addedCount;
    change.removed = *removedCount;
    return true;
}

Got readFiles(Cursor &c, QList<GitChange> &files)
{
    // Null or any other non-array gives Null or Wrong through readOther, and either one fails
    // readChangeSet.
    if (c.peek() != Cursor::Type::Array)
        return readOther(c);
    // Clearing makes a repeated "files" member replace the earlier list instead of adding to it.
    files.clear();
    c.enterArray();
    bool ok = true;
    // Every element is read even after a failure, so the cursor ends past the array's close.
    while (c.nextElement()) {
        GitChange change;
        if (readChange(c, change))
            files.append(std::move(change));
        else
            ok = false;
    }
    return ok ? Got::Ok : Got::Wrong;
}

Got readPaths(Cursor &c, QSet<QString> &paths)
{
    if (c.peek() != Cursor::Type::Array)
        return readOther(c);
    // Clearing makes a repeated "reverted" member replace the earlier set.
    paths.clear();
    c.enterArray();
    bool ok = true;
    while (c.nextElement()) {
        QString path;
        // A non-string or null path marks the array Wrong; duplicate paths collapse in the set.
        if (readText(c, path) == Got::Ok)
            paths.insert(path);
        else
            ok = false;
    }
    return ok ? Got::Ok : Got::Wrong;
}

bool readChangeSet(Cursor &c, ChangeSet &set)
{
    // Resetting first keeps values from an earlier "_0" member out of the result.
    set = ChangeSet();
    if (c.peek() != Cursor::Type::Object)
        return c.skip(), false;
    c.enterObject();
    Got before = Got::Missing, after = Got::Missing, files = Got::Missing;
    Got reverted = Got::Missing, accepted = Got::Missing;
    for (int m; (m = c.nextMember(
                     {L1("before"), L1("after"), L1("files"), L1("reverted"), L1("accepted")}))
         != Cursor::End;) {
        switch (m) {
        case 0:
            before = readText(c, set.before);
            break;
        case 1:
            after = readText(c, set.after);
            break;
        case 2:
            files = readFiles(c, set.files);
            break;
        case 3:
            reverted = readPaths(c, set.reverted);
            break;
        case 4:
            accepted = readBool(c, set.accepted);
            break;
        default:
            c.skip();
        }
    }
    // Every member is required and must be Ok; a null "accepted", for example, fails the set.
    for (Got got : {before, after, files, reverted, accepted}) {
        if (got != Got::Ok)
            return false;
    }
    return true;
}

// The value object of one case.
bool readPayload(Cursor &c, ChatItem::Kind kind, ChatItem &item)
{
    if (c.peek() != Cursor::Type::Object)
        return c.skip(), false;
    c.enterObject();
    switch (kind) {
    case ChatItem::Kind::User:
    case ChatItem::Kind::Assistant:
    case ChatItem::Kind::Notice:
    case ChatItem::Kind::Error: {
        Got text = Got::Missing;
        // Only "_0" counts here; any other member of the case object is skipped.
        for (int m; (m = c.nextMember({L1("_0")})) != Cursor::End;) {
            if (m == 0)
                text = readText(c, item.text);
            else
                c.skip();
        }
        return text == Got::Ok;
    }
    case ChatItem::Kind::Changes: {
        bool ok = false;
        // ok takes the result of the last "_0" member, in line with the repeated-member rule.
        for (int m; (m = c.nextMember({L1("_0")})) != Cursor::End;) {
            if (m == 0)
                ok = readChangeSet(c, item.changes);
            else
                c.skip();
        }
        return ok;
    }
    case ChatItem::Kind::Tool:
    case ChatItem::Kind::Approval: {
        const bool tool = kind == ChatItem::Kind::Tool;
        Got name = Got::Missing, detail = Got::Missing, state = Got::Missing;
        QString stateText;
        // Tool calls its name member "name" and Approval calls it "tool"; either one takes index 0
        // and fills item.name.
        for (int m; (m = c.nextMember({L1(tool ? "name" : "tool"), L1("detail"), L1("state")}))
             != Cursor::End;) {
            switch (m) {
            case 0:
                name = readText(c, item.name);
                break;
            case 1:
                detail = readText(c, item.detail);
                break;
            case 2:
                state = readText(c, stateText);
                break;
            default:
                c.skip();
            }
        }
        if (name != Got::Ok || detail != Got::Ok || state != Got::Ok)
            return false;
        if (tool) {
            const auto value = ChatItem::toolStateFromRaw(stateText);
            // An unknown state leaves the default in place and makes the payload fail.
            item.toolState = value.value_or(item.toolState);
            return value.has_value();
        }
        const auto value = ChatItem::approvalStateFromRaw(stateText);
        item.approvalState = value.value_or(item.approvalState);
        return value.has_value();
    }
    }
    return false;
}

// The kind object: exactly one case member (whatever its value), which must decode.
bool readKind(Cursor &c, ChatItem &item)
{
    // A repeated "kind" member replaces the earlier one whole.
    item.text = item.name = item.detail = QString();
    item.changes = ChangeSet();
    item.toolState = ChatItem::ToolState::Running;
    item.approvalState = ChatItem::ApprovalState::Waiting;
    // readItem enters here only after peeking an object, so the value is not checked again.
    c.enterObject();
    int found = -1;
    bool several = false;
    bool ok = false;
    // kCaseKeys is in Kind order, so a non-negative m converts straight to a Kind.
    for (int m; (m = c.nextMember(kCaseKeys)) != Cursor::End;) {
        if (m < 0) {
            c.skip();
            continue;
        }
        // Example: {"user":{...},"user":{...}} repeats one case and is allowed, but
        // {"user":{...},"tool":{...}} sets several and fails.
        several = several || (found >= 0 && found != m);
        found = m;
        item.kind = ChatItem::Kind(m);
        // ok keeps only the last payload's result, so a repeated case is judged by its final
        // value.
        ok = readPayload(c, item.kind, item);
    }
    return found >= 0 && !several && ok;
}

bool readItem(Cursor &c, ChatItem &item)
{
    // A non-object item is not skipped, since fromJsonBytes stops at the first false anyway.
    if (c.peek() != Cursor::Type::Object)
        return false;
    c.enterObject();
    Got id = Got::Missing, kind = Got::Missing;
    Got toolID = Got::Missing, textKey = Got::Missing, from = Got::Missing;
    QString idText, toolIDText, textKeyText, fromText;
    bool kindOk = false;
    for (int m; (m = c.nextMember({L1("id"), L1("kind"), L1("toolID"), L1("textKey"), L1("from")}))
         != Cursor::End;) {
        switch (m) {
        case 0:
            id = readText(c, idText);
            break;
        case 1:
            if (c.peek() == Cursor::Type::Object) {
                // The verdict is Ok once the value is an object; whether the case decoded is
                // tracked apart in kindOk.
                kind = Got::Ok;
                kindOk = readKind(c, item);
            } else {
                kind = Got::Wrong; // null included: the member is required
                c.skip();
            }
            break;
        case 2:
            toolID = readText(c, toolIDText);
            break;
        case 3:
            textKey = readText(c, textKeyText);
            break;
        case 4:
            from = readText(c, fromText);
            break;
        default:
            c.skip();
        }
    }
    // The id must be a string that also parses as a uuid.
    const auto uuid = id == Got::Ok ? Json::parseUuid(idText) : std::nullopt;
    // c.failed() is checked because a syntax error inside a member can leave verdicts that look
    // fine.
    if (c.failed() || !uuid || kind != Got::Ok || !kindOk)
        return false;
    // An optional member may be missing or null, both leaving the field empty, but a value of
    // another type rejects the item.
    const auto optional = [](Got got, QString &text, std::optional<QString> &out) {
        if (got == Got::Ok)
            out = std::move(text);
        return got != Got::Wrong;
    };
    // The id is assigned only after every required check has passed.
    item.id = *uuid;
    return optional(toolID, toolIDText, item.toolID) && optional(textKey, textKeyText, item.textKey)
        && optional(from, fromText, item.from);
}

} // namespace

namespace ChatItems {

QByteArray toJsonBytes(const QList<ChatItem> &items)
{
    // The buffer starts at the expectedBytes guess and grows if the guess is short.
    Json::Writer w(expectedBytes(items));
    writeAll(w, items);
    return w.take();
}

bool writeJson(const QList<ChatItem> &items, QIODevice *device)
{
    Json::Writer w(device);
    writeAll(w, items);
    // A false result makes ChatArchive::save cancel the file, so a partial write never replaces
    // the old chat.
    return w.flush();
}

std::optional<QList<ChatItem>> fromJsonBytes(QByteArrayView bytes)
{
    Cursor c(bytes);
    // Anything but a top-level array, including an empty input, is rejected before any item is
    // read.
    if (c.peek() != Cursor::Type::Array)
        return std::nullopt;
    c.enterArray();
    QList<ChatItem> items;
    while (c.nextElement()) {
        ChatItem item;
        if (!readItem(c, item))
            return std::nullopt; // one bad item spoils the file; the rest need no reading
        items.append(std::move(item));
    }
    // A false finish rejects the whole list, even though every item decoded.
    if (!c.finish())
        return std::nullopt;
    return items;
}

} // namespace ChatItems
