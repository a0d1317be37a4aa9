// The chat file's byte-level coder against the QJsonDocument-based one, which stays the reference:
// the same bytes out, and the same verdict and items back for any input.

#include "agents/model/ChatItem.h"
#include "platform/Json.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <random>

namespace {

// Decodes with the reference path and re-encodes, so that two results compare as bytes.
std::optional<QByteArray> viaQJson(const QByteArray &bytes)
{
    // The reference path parses the whole array first and only then decodes the items. A failure
    // at either step yields nullopt, which then matches the byte path's nullopt in the
    // comparisons.
    const auto array = Json::parseArray(bytes);
    const auto items = array ? ChatItems::fromJson(*array) : std::nullopt;
    return items ? std::optional(Json::compact(ChatItems::toJson(*items))) : std::nullopt;
}

// This is the byte-level path under test. It decodes straight from bytes and re-encodes, so its
// result can be compared with viaQJson either as bytes or as a shared nullopt.
std::optional<QByteArray> viaBytes(const QByteArray &bytes)
{
    const auto items = ChatItems::fromJsonBytes(bytes);
    return items ? std::optional(ChatItems::toJsonBytes(*items)) : std::nullopt;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless decoding of the whole buffer sets hasError for any malformed sequence, including a
    // surrogate half encoded as UTF-8. The check therefore fails if the writer put a lone
    // surrogate into the output raw.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// Text built from the units that trouble JSON writers: every control character, quotes,
// backslashes, U+2028/2029, byte order marks, non-BMP pairs and lone or reversed surrogates.
QString trickyText(std::mt19937 &random)
{
    // Built once and reused. Each piece is a short run of UTF-16 units that is appended whole, so
    // a surrogate pair is split only where a piece itself holds a lone or reversed half.
    static const QList<QList<char16_t>> pieces = [] {
        QList<QList<char16_t>> list;
        // Each of the 32 control characters becomes its own piece, since JSON requires every one
        // of them to be escaped inside a string.
        for (char16_t c = 0; c < 0x20; ++c)
            list.append(QList<char16_t>{c});
        // Plain ASCII, the characters JSON treats specially, and the units at the edges of the
        // one- and two-byte UTF-8 ranges, so the writer's length choice is tested at its
        // boundaries.
        for (char16_t c :
            {u'"', u'\\', u'/', u'a', u'Z', u' ', u'\x7f', u'\x80', u'\xe9', u'\x7ff'})
            list.append(QList<char16_t>{c});
        for (char16_t c : {0x800, 0x2028, 0x2029, 0x3042, 0xfeff, 0xfffe, 0xffff})
            list.append(QList<char16_t>{c});
        list.append(QList<char16_t>{0xd83d, 0xde00});         // a pair
        list.append(QList<char16_t>{0xd800});                 // lone high
        list.append(QList<char16_t>{0xdc00});                 // lone low
        // The first D BFF has no low unit after it and so stays lone, while the second D BFF pairs
        // with DFFF.
        list.append(QList<char16_t>{0xdbff, 0xdbff, 0xdfff}); // a high before a pair
        list.append(QList<char16_t>{0xdc00, 0xd800});         // reversed
        return list;
    }();
    QString text;
    // Draws 0 to 23 pieces, so an empty text comes up about once in 24 calls.
    const int count = int(random() % 24);
    for (int i = 0; i < count; ++i) {
        for (char16_t unit : pieces[random() % pieces.size()])
            text.append(QChar(unit));
    }
    return text;
}

QList<ChatItem> trickyChat(std::mt19937 &random, int count)
{
    // Returns either nothing or a tricky text with even odds, so optional members are written both
    // present and absent.
    const auto maybe = [&random]() -> std::optional<QString> {
        return random() % 2 ? std::optional(trickyText(random)) : std::nullopt;
    };
    QList<ChatItem> items;
    for (int i = 0; i < count; ++i) {
        ChatItem item;
        // One branch per item kind. Cases 0 to 5 build the other kinds and the default branch
        // builds an approval.
        switch (random() % 7) {
        case 0:
            item = ChatItem::user(trickyText(random), maybe());
            break;
        case 1:
            item = ChatItem::assistant(trickyText(random), maybe());
            break;
        case 2:
            // Tool states are drawn from raw values 0 to 2, the same way approval states below
            // come from 0 to 4.
            item = ChatItem::tool(
                trickyText(random), trickyText(random), ChatItem::ToolState(random() % 3), maybe());
            break;
        case 3: {
            // The last field is true on about half of the draws, so both values of the flag are
            // written.
            ChangeSet set{trickyText(random), trickyText(random), {}, {}, random() % 2 == 0};
            // Up to three files per set. Added counts run up to 99999 and removed counts are 0, -1
            // or -2, so the number writer also sees zero and negative values.
            for (int f = int(random() % 4); f > 0; --f)
                set.files.append({trickyText(random),
                    GitChange::Kind(random() % 3),
                    qint64(random() % 100000),
                    -qint64(random() % 3)});
            // reverted is filled by insert, so two equal random texts, such as two empty ones,
            // leave a single entry.
            for (int r = int(random() % 4); r > 0; --r)
                set.reverted.insert(trickyText(random));
            item = ChatItem::changeSet(set);
            break;
        }
        case 4:
            item = ChatItem::notice(trickyText(random));
            break;
        case 5:
            item = ChatItem::error(trickyText(random));
            break;
        default:
            item = ChatItem::approval(
                trickyText(random), trickyText(random), ChatItem::ApprovalState(random() % 5));
        }
        // User items keep the from value they were built with. Every other kind gets a fresh
        // random optional, so from is also tested on kinds whose factory doesn't set it.
        item.from = item.kind == ChatItem::Kind::User ? item.from : maybe();
        items.append(item);
    }
    return items;
}

QByteArray validFile()
{
    // A fixed chat with one item of each kind and with texts that need escaping (quote, newline,
    // tab, a non-BMP character). It is the undamaged starting point for the damage test.
    ChangeSet set{"aaa",
        "bbb",
        {{"src/a.txt", GitChange::Kind::Modified, 3, 1},
            {"新しい.md", GitChange::Kind::Added, 10, 0}},
        {"src/a.txt", "b"},
        true};
    QList<ChatItem> items{ChatItem::user("こんにちは\n\"x\"", QString("MacBook")),
        ChatItem::assistant("reply 😀", QString("k1")),
        ChatItem::tool("Bash", "ls -la\t|", ChatItem::ToolState::Failed, QString("toolu_1")),
        ChatItem::approval("Write", "/tmp/x", ChatItem::ApprovalState::Always),
        ChatItem::changeSet(set),
        ChatItem::notice("notice"),
        ChatItem::error("止めました")};
    return ChatItems::toJsonBytes(items);
}

} // namespace

TEST(ChatFileCoding, WritesTheReferenceBytesForAnyText)
{
    // A fixed seed lets a failing round be reproduced. Each of the 40 rounds encodes 30 random
    // items.
    std::mt19937 random(20261212);
    for (int round = 0; round < 40; ++round) {
        const QList<ChatItem> items = trickyChat(random, 30);
        const QByteArray bytes = ChatItems::toJsonBytes(items);
        // The byte writer must match the compact QJsonDocument output exactly, not merely parse to
        // the same value.
        ASSERT_EQ(bytes, Json::compact(ChatItems::toJson(items))) << "round " << round;
        ASSERT_TRUE(isValidUtf8(bytes)) << "round " << round;
        QJsonParseError error{};
        // The output must also be well-formed JSON to QJsonDocument itself, independently of the
        // byte reader.
        QJsonDocument::fromJson(bytes, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());

        // Every text comes back unit for unit, lone surrogates included, through either reader.
        const auto back = ChatItems::fromJsonBytes(bytes);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The id is compared too, so the UUID string that was written must parse back to the
            // same id.
            EXPECT_EQ(back->at(i).id, items[i].id);
            EXPECT_EQ(back->at(i).text, items[i].text);
            EXPECT_EQ(back->at(i).name, items[i].name);
            EXPECT_EQ(back->at(i).detail, items[i].detail);
            EXPECT_EQ(back->at(i).changes, items[i].changes);
            EXPECT_EQ(back->at(i).from, items[i].from);
            EXPECT_EQ(back->at(i).toolID, items[i].toolID);
            EXPECT_EQ(back->at(i).textKey, items[i].textKey);
        }
        // QJsonDocument drops a byte order mark that opens a string; see the test below.
        if (!bytes.contains("\"\xEF\xBB\xBF"))
            ASSERT_EQ(viaQJson(bytes), bytes);
    }
    // An empty list encodes to the two bytes "[]", with no whitespace.
    EXPECT_EQ(ChatItems::toJsonBytes({}), "[]");
}

TEST(ChatFileCoding, StreamsLongTextsInPiecesWithoutSplittingPairs)
{
    // Long enough to cross the writer's pieces and buffer many times, with odd offsets so that
    // surrogate pairs straddle every boundary.
    QString pairs = QStringLiteral("x");
    // A leading "x" puts every pair at an odd offset. Every seventh pair is followed by a quote
    // and a newline, which grow when escaped and so shift the positions of later pairs in the
    // output.
    for (int i = 0; i < 60000; ++i)
        pairs += QString::fromUtf8("😀") + (i % 7 == 0 ? QStringLiteral("\"\n") : QString());
    const QList<ChatItem> items{ChatItem::assistant(pairs),
        ChatItem::user(QString(300000, u'a')),
        ChatItem::notice(pairs.mid(3))};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Streaming into the buffer must succeed and give the same bytes as both the reference and the
    // in-memory encoder.
    ASSERT_TRUE(ChatItems::writeJson(items, &buffer));
    EXPECT_EQ(buffer.data(), Json::compact(ChatItems::toJson(items)));
    EXPECT_EQ(ChatItems::toJsonBytes(items), buffer.data());

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // A buffer opened only for reading rejects every write, so writeJson must return false.
    EXPECT_FALSE(ChatItems::writeJson(items, &readOnly)) << "a failed write is reported";
}

TEST(ChatFileCoding, KeepsTextThatOpensWithAByteOrderMark)
{
    // QJsonDocument reads "\uFEFFé" back as "é"; a chat's text must survive a save unchanged.
    const QString text = QChar(0xfeff) + QString("é");
    const auto back = ChatItems::fromJsonBytes(ChatItems::toJsonBytes({ChatItem::user(text)}));
    ASSERT_TRUE(back);
    // The text is checked directly rather than against viaQJson, because the reference path would
    // strip the mark.
    EXPECT_EQ(back->first().text, text);
}

TEST(ChatFileCoding, ReadsEveryDocumentAsTheReferenceDoes)
{
    // Every item built by the item helper shares this lower-case id, so a document fails only
    // because of what it adds.
    const QByteArray id = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e")";
    const auto item = [&id](const QByteArray &kind, const QByteArray &extra = {}) {
        return "[{" + id + ",\"kind\":" + kind + extra + "}]";
    };
    const QByteArray user = R"({"user":{"_0":"hi"}})";
    const QByteArray change =
        R"({"changes":{"_0":{"before":"a","after":"b","files":[{"path":"p","kind":"added","added":)";
    // 1023 opening brackets then 1023 closing ones. The three deep cases below nest this inside 0,
    // 1 and 2 more arrays within an item, so both readers are compared as the depth grows.
    QByteArray deep = QByteArray(1023, '[') + QByteArray(1023, ']');
    // Each document is checked only for agreement with the reference, both in the verdict and in
    // the re-encoded items; no fixed outcome is expected here.
    const QList<QByteArray> documents{
        // the strict rules of the format
        "[]",
        " [ ] ",
        "{}",
        "[1]",
        "[null]",
        "[[]]",
        "",
        "[",
        "nonsense",
        item(user),
        item(user, R"(,"extra":[1,{"a":null}])"),
        item(user, R"(,"from":null,"toolID":null,"textKey":null)"),
        item(user, R"(,"from":5)"),
        item(user, R"(,"textKey":["k"])"),
        item("null"),
        item("[]"),
        item("{}"),
        "[{\"kind\":" + user + "}]",
        R"([{"id":null,"kind":{"user":{"_0":"x"}}}])",
        R"([{"id":"nope","kind":{"user":{"_0":"x"}}}])",
        R"([{"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","kind":{"user":{"_0":"x"}}}])",
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":{"user":{"_0":"x"}}}])",
        item(R"({"user":{"_0":"a"},"assistant":{"_0":"b"}})"),
        item(R"({"user":{"_0":"a"},"assistant":null})"),
        item(R"({"user":null})"),
        item(R"({"user":5})"),
        item(R"({"zzz":{}})"),
        item(R"({"user":{"_0":"hi"},"zzz":1})"),
        item(R"({"user":{}})"),
        item(R"({"user":{"_0":null}})"),
        item(R"({"notice":{"_0":5}})"),
        item(R"({"error":{"_0":"e","x":1}})"),
        item(R"({"tool":{"name":"a","detail":"b","state":"paused"}})"),
        item(R"({"tool":{"name":"a","detail":"b","state":"done"}})"),
        item(R"({"tool":{"name":"a","detail":"b"}})"),
        item(R"({"tool":{"tool":"a","detail":"b","state":"done"}})"),
        item(R"({"approval":{"tool":"a","detail":"b","state":"allTool"}})"),
        item(R"({"approval":{"tool":"a","detail":"b","state":"running"}})"),
        item(change + R"(1,"removed":0}],"reverted":["p","p"],"accepted":false}}})"),
        item(change + R"(1.5,"removed":0}],"reverted":[],"accepted":false}}})"),
        item(change + R"(1.0,"removed":-0}],"reverted":[],"accepted":false}}})"),
        item(change + R"(1e2,"removed":9007199254740993}],"reverted":[],"accepted":false}}})"),
        item(change + R"(1,"removed":18014398509481984}],"reverted":[],"accepted":false}}})"),
        item(change + R"("1","removed":0}],"reverted":[],"accepted":false}}})"),
        item(change + R"(1,"removed":0}],"reverted":[null],"accepted":false}}})"),
        item(change + R"(1,"removed":0}],"reverted":[],"accepted":0}}})"),
        item(change + R"(1,"removed":0}],"reverted":[]}}})"),
        item(change + R"(1,"removed":0},null],"reverted":[],"accepted":true}}})"),
        item(
            R"({"changes":{"_0":{"before":"a","after":"b","files":[{"path":"p","kind":"renamed","added":1,"removed":0}],"reverted":[],"accepted":false}}})"),
        item(R"({"changes":{"_0":null}})"),
        item(R"({"changes":{}})"),
        // repeated members: the last one counts
        item(R"({"user":{"_0":"a"},"user":{"_0":"b"}})"),
        item(R"({"user":{"_0":5,"_0":"b"}})"),
        item(R"({"user":{"_0":"b","_0":5}})"),
        item(user, R"(,"kind":{"notice":{"_0":"n"}})"),
        item(user, R"(,"kind":5)"),
        item("5", R"(,"kind":)" + user),
        R"([{"id":5,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":{"user":{"_0":"x"}}}])",
        item(change
            + R"(1,"removed":0}],"files":[],"reverted":[5],"reverted":["q"],"accepted":false}}})"),
        // the grammar, with QJsonDocument's leniencies
        "\xEF\xBB\xBF" + item(user),
        " \xEF\xBB\xBF[]",
        item(user) + " \n\t\r",
        item(user) + "x",
        item(user) + "\f",
        item(R"({"user":{"_0":"\x\/\"\\\b\f\n\r\t\u00e9\uD83D\uDE00\ud800"}})"),
        item(R"({"user":{"_0":"\u12"}})"),
        item(R"({"user":{"_0":"\u00G0"}})"),
        item("{\"user\":{\"_0\":\"raw\x01\x1f\x7f control\"}}"),
        item("{\"user\":{\"_0\":\"\\\xc3\"}}"),
        item("{\"user\":{\"_0\":\"\\\xc3\xa9\"}}"),
        item(
            "{\"user\":{\"_0\":\"\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80\xef\xbf\xbe\xef\xbb\xbf\"}}"),
        item("{\"user\":{\"_0\":\"\xc0\xaf\"}}"),
        item("{\"user\":{\"_0\":\"\xe0\x80\x80\"}}"),
        item("{\"user\":{\"_0\":\"\xed\xa0\x80\"}}"),
        item("{\"user\":{\"_0\":\"\xf4\x90\x80\x80\"}}"),
        item("{\"user\":{\"_0\":\"\xff\"}}"),
        item("{\"user\":{\"_0\":\"\xc2\"}}"),
        item("{\"user\":{\"_0\":\"\xe3\x81\"}}"),
        item("{\"user\":{\"_0\":\"\xf8\x88\x80\x80\x80\"}}"),
        item("{\"user\":{\"_0\":\"\xc1\xbf\"}}"),
        item(user, "{\"\xff\":1}"),
        item(user, ",\"\xc3\xa9\":1"),
        item(user, ",\"x\":\"\xff\""),
        item(R"({"\u0075ser":{"\u005f0":"escaped names"}})"),
        item(user, R"(,"fr\u006fm":"m")"),
        item(user, R"(,"x":[1.,.5,-.5,0.e1,1E-5,-0,1e-310,true,false,null,{}])"),
        item(user, R"(,"x":1e400)"),
        item(user, R"(,"x":1e-400)"),
        item(user, R"(,"x":-)"),
        item(user, R"(,"x":01)"),
        item(user, R"(,"x":+1)"),
        item(user, R"(,"x":.)"),
        item(user, R"(,"x":e5)"),
        item(user, R"(,"x":1e)"),
        item(user, R"(,"x":tru)"),
        item(user, R"(,"x":nulll)"),
        item(user, R"(,"x":[1,])"),
        item(user, R"(,"x":{"a":1,})"),
        item(user, R"(,"x":{1:2})"),
        item(user, R"(,"x":[1 2])"),
        item(user, R"(,"x" 1)"),
        item(user, R"(,)"),
        "[,]",
        "[" + item(user).mid(1, item(user).size() - 2) + ",]",
        item(user, ",\"x\":" + deep),
        item(user, ",\"x\":[" + deep + "]"),
        item(user, ",\"x\":[[" + deep + "]]"),
    };
    // On a mismatch, the first 300 bytes are percent-encoded, except for the JSON punctuation, so
    // that control and invalid bytes print readably.
    for (const QByteArray &document : documents) {
        const auto reference = viaQJson(document);
        EXPECT_EQ(viaBytes(document), reference)
            << document.left(300).toPercentEncoding(" []{}\":,_").constData();
    }
}

TEST(ChatFileCoding, DamagedFilesNeverCrashAndNeverDecodeDifferently)
{
    // The undamaged file must decode, or no round could show harmless damage.
    const QByteArray valid = validFile();
    ASSERT_TRUE(viaBytes(valid));
    static const char noise[] = "\"\\{}[],: 0-.eEnul\x80\xbf\xc3\xe3\xf0\xff\x01";
    std::mt19937 random(7);
    // Counts the rounds the reference accepted, to prove the comparison also covered successful
    // decodes and not only failures.
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = valid;
        // Each round applies one to three edits. A position may equal the size, where truncate and
        // remove leave the bytes unchanged.
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            const qsizetype at = qsizetype(random() % (bytes.size() + 1));
            switch (random() % 5) {
            case 0:
                bytes.truncate(at);
                break;
            case 1:
                // The position can be one past the end, so a replacement only happens inside the
                // bytes.
                if (at < bytes.size())
                    bytes[at] = noise[random() % (sizeof noise - 1)];
                break;
            case 2:
                bytes.insert(at, noise[random() % (sizeof noise - 1)]);
                break;
            case 3:
                bytes.remove(at, 1 + qsizetype(random() % 8));
                break;
            default: // a slice repeated elsewhere, which makes repeated members and nesting
                // The slice starts at any byte of the valid file and is up to 40 bytes long, or
                // shorter near the end.
                bytes.insert(at, valid.mid(random() % valid.size(), 1 + random() % 40));
            }
        }
        const auto reference = viaQJson(bytes);
        decoded += reference.has_value();
        // ASSERT stops at the first mismatch, printing the round and the damaged bytes so the case
        // can be rebuilt.
        ASSERT_EQ(viaBytes(bytes), reference)
            << "round " << round << ": " << bytes.toPercentEncoding(" []{}\":,_").constData();
    }
    EXPECT_GT(decoded, 0) << "some damage is harmless; the comparison must have seen such cases";
}
