/*
 * Checks the QJsonDocument-based chat item coder and the chat archive on disk. Items of every kind
 * must re-encode to the same compact bytes. Decoding ignores unknown members but rejects missing,
 * null, mistyped or ambiguous ones. The archive stores one owner-only file per chat under an
 * owner-only folder, and recreates the folder if it has been removed. A file that fails to load is
 * renamed aside and kept untouched by later saves. The TempHome fixture gives each archive test
 * its own home folder.
 */
#include "agents/model/ChatArchive.h"
#include "platform/Json.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

QList<ChatItem> oneOfEach()
{
    ChangeSet set{"aaa",
        "bbb",
        {{"src/a.txt", GitChange::Kind::Modified, 3, 1},
            {"新しい.md", GitChange::Kind::Added, 10, 0}},
        {"src/a.txt"},
        false};
    // One item per kind. The tests below rely on index 3 being the approval and index 4 the change
    // set.
    return {ChatItem::user("こんにちは", QString("MacBook")),
        ChatItem::assistant("reply", QString("k1")),
        ChatItem::tool("Bash", "ls -la", ChatItem::ToolState::Done, QString("toolu_1")),
        ChatItem::approval("Write", "/tmp/x", ChatItem::ApprovalState::AllTool),
        ChatItem::changeSet(set),
        ChatItem::notice("notice"),
        ChatItem::error("止めました")};
}

// Fails if the bytes are not a JSON array or if any item breaks the format; it never returns a
// partial list.
std::optional<QList<ChatItem>> decode(const QByteArray &json)
{
    const auto array = Json::parseArray(json);
    return array ? ChatItems::fromJson(*array) : std::nullopt;
}

// Wraps a kind object, plus optional extra members, into a one-item array with a fixed lower-case
// id.
QByteArray item(const QByteArray &kind, const QByteArray &extra = {})
{
    return "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"kind\":" + kind + extra + "}]";
}

} // namespace

TEST(ChatItem, EveryKindRoundTrips)
{
    const QList<ChatItem> items = oneOfEach();
    const QByteArray bytes = Json::compact(ChatItems::toJson(items));
    // Compact output means no newlines and no space after a colon.
    EXPECT_FALSE(bytes.contains('\n') || bytes.contains("\": ")) << "compact output";
    const auto back = decode(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), items.size());
    // Re-encoding the decoded items must reproduce the exact original bytes.
    EXPECT_EQ(Json::compact(ChatItems::toJson(*back)), bytes);
    EXPECT_EQ(back->at(4).changes, items.at(4).changes);
    EXPECT_EQ(back->at(0).from, QString("MacBook"));
    EXPECT_EQ(back->at(3).approvalState, ChatItem::ApprovalState::AllTool);
}

TEST(ChatItem, DecodingIsStrict)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    // Unknown members are tolerated at both levels. Two cases, no case, missing or null payloads,
    // wrong types, fractions, unknown enum strings and bad ids are rejected.
    const Case cases[] = {
        {"user with unknown member", item(R"({"user":{"_0":"hi"},"zzz":1})"), true},
        {"extra item member", item(R"({"user":{"_0":"hi"}})", R"(,"extra":5)"), true},
        {"two cases", item(R"({"user":{"_0":"a"},"assistant":{"_0":"b"}})"), false},
        {"no case", item(R"({"zzz":{}})"), false},
        {"bad tool state", item(R"({"tool":{"name":"a","detail":"b","state":"paused"}})"), false},
        {"missing _0", item(R"({"user":{}})"), false},
        {"null _0", item(R"({"user":{"_0":null}})"), false},
        {"number as text", item(R"({"notice":{"_0":5}})"), false},
        {"change count with fraction",
            item(
                R"({"changes":{"_0":{"before":"a","after":"b","files":[{"path":"p","kind":"added","added":1.5,"removed":0}],"reverted":[],"accepted":false}}})"),
            false},
        {"bad change kind",
            item(
                R"({"changes":{"_0":{"before":"a","after":"b","files":[{"path":"p","kind":"renamed","added":1,"removed":0}],"reverted":[],"accepted":false}}})"),
            false},
        {"missing accepted",
            item(R"({"changes":{"_0":{"before":"a","after":"b","files":[],"reverted":[]}}})"),
            false},
        {"bad uuid", R"([{"id":"nope","kind":{"user":{"_0":"x"}}}])", false},
        {"truncated", R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":{"user")", false},
        {"object not array", R"({"id":1})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.json).has_value(), c.decodes) << c.name;
}

TEST(ChatItem, NullOptionalsAreAbsentAndIdsComeBackUpperCase)
{
    const auto items = decode(item(R"({"user":{"_0":"hi"}})", R"(,"from":null)"));
    ASSERT_TRUE(items);
    EXPECT_FALSE(items->first().from);
    const QByteArray out = Json::compact(ChatItems::toJson(*items));
    EXPECT_FALSE(out.contains("from"));
    // The id was read in lower case but is written back in upper case.
    EXPECT_TRUE(out.contains("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    const auto repeated = decode(item(
        R"({"changes":{"_0":{"before":"a","after":"b","files":[],"reverted":["p","p"],"accepted":true}}})"));
    ASSERT_TRUE(repeated);
    // reverted is a set, so the duplicate "p" entries collapse to one.
    EXPECT_EQ(repeated->first().changes.reverted.size(), 1);
}

using ChatArchiveTest = TempHome;

TEST_F(ChatArchiveTest, SavesPrivatelyAndLoadsBack)
{
    const QUuid chat = QUuid::createUuid();
    ChatArchive::save(oneOfEach(), chat);
    const QFileInfo file(ChatArchive::fileFor(chat));
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.fileName(), Json::uuidString(chat) + ".json");
    // The file is readable and writable by its owner only, and the folder is accessible only to
    // its owner.
    EXPECT_EQ(TestUtil::mode(file.filePath()), 0600);
    EXPECT_EQ(TestUtil::mode(ChatArchive::folder()), 0700);
    EXPECT_EQ(ChatArchive::load(chat).items.size(), 7);

    // A deleted folder is made again on the next save.
    QDir(ChatArchive::folder()).removeRecursively();
    ChatArchive::save(oneOfEach(), chat);
    EXPECT_EQ(ChatArchive::load(chat).items.size(), 7);

    ChatArchive::remove(chat);
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));
    ChatArchive::remove(QUuid::createUuid()); // never saved: nothing happens
    // Loading a chat whose file is gone gives an empty list.
    EXPECT_TRUE(ChatArchive::load(chat).items.isEmpty());
}

TEST_F(ChatArchiveTest, UnreadableFileIsMovedAsideAndNeverOverwritten)
{
    const QUuid chat = QUuid::createUuid();
    ChatArchive::save(oneOfEach(), chat);
    QByteArray bytes = TestUtil::readFile(ChatArchive::fileFor(chat));
    bytes.chop(10); // a truncated file
    // writeFile takes a path relative to home, so the home prefix and its separator are stripped.
    writeFile(ChatArchive::fileFor(chat).mid(home().size() + 1), bytes);

    const ChatArchive::Loaded loaded = ChatArchive::load(chat);
    EXPECT_TRUE(loaded.items.isEmpty());
    // movedAsideTo names the renamed damaged file. It must exist and be named after the chat file
    // plus an unreadable- suffix.
    ASSERT_FALSE(loaded.movedAsideTo.isEmpty());
    EXPECT_TRUE(QFileInfo(loaded.movedAsideTo)
                    .fileName()
                    .startsWith(Json::uuidString(chat) + ".json.unreadable-"));
    EXPECT_EQ(TestUtil::readFile(loaded.movedAsideTo), bytes);

    ChatArchive::save({ChatItem::notice("new")}, chat);
    // A later save writes a fresh chat file and leaves the moved-aside copy byte for byte as it
    // was.
    EXPECT_EQ(TestUtil::readFile(loaded.movedAsideTo), bytes);
    EXPECT_EQ(ChatArchive::load(chat).items.size(), 1);
}
