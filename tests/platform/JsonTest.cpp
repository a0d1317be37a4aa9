/*
 * Tests the Json helpers that read and write persisted values. These include UUID text, dates as
 * seconds from the start of 2001 (UTC), a Reader whose ok() turns false after any failed access,
 * and singleCase, which picks the one known member of an object.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Json, UuidsAreWrittenUpperAndReadInAnyCaseButOnlyCanonical)
{
    const QUuid id = QUuid::createUuid();
    const QString text = Json::uuidString(id);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(Json::parseUuid(text.toLower()), id);
    // Each bad string breaks the canonical 36-character hyphenated form: empty, non-hex, braced,
    // missing hyphens, and a G in the last group.
    for (const char *bad : {"",
             "xyz",
             "{12345678-1234-1234-1234-123456789ABC}",
             "12345678123412341234123456789ABC",
             "12345678-1234-1234-1234-123456789ABG"})
        EXPECT_FALSE(Json::parseUuid(QString::fromLatin1(bad))) << bad;
}

TEST(Json, DatesCountSecondsFrom2001)
{
    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0, 1), Qt::UTC);
    // 2001-01-02 00:00:01 UTC is one day plus one second after the epoch: 86400 + 1 = 86401.
    EXPECT_DOUBLE_EQ(Json::dateValue(date), 86401.0);
    EXPECT_EQ(Json::dateFromValue(86401.5), date.addMSecs(500));
    // Values far out of range and NaN must still produce a valid QDateTime instead of an invalid
    // one.
    for (double absurd : {1e300, -1e300, std::nan("")})
        EXPECT_TRUE(Json::dateFromValue(absurd).isValid());
}

TEST(Json, ReaderTreatsNullAsAbsentAndWrongTypesAsFailure)
{
    const QJsonObject o{{"s", "x"}, {"n", QJsonValue::Null}, {"i", 3}, {"f", 1.5}, {"b", true}};
    Json::Reader ok(o);
    EXPECT_EQ(ok.optString("n"), std::nullopt);
    EXPECT_EQ(ok.optString("missing"), std::nullopt);
    EXPECT_EQ(ok.integer("i"), 3);
    EXPECT_TRUE(ok.ok());

    struct Case
    {
        const char *name;
        std::function<void(Json::Reader &)> read;
    };
    const Case cases[] = {
        {"required null", [](Json::Reader &r) { r.string("n"); }},
        {"number as string", [](Json::Reader &r) { r.optString("i"); }},
        {"fraction as integer", [](Json::Reader &r) { r.integer("f"); }},
        {"bool as integer", [](Json::Reader &r) { r.optInteger("b"); }},
        {"missing required", [](Json::Reader &r) { r.boolean("zzz"); }},
    };
    for (const Case &c : cases) {
        // A new Reader for each case, so that the failure checked for each name comes from that
        // single access.
        Json::Reader r(o);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.name;
    }
}

TEST(Json, SingleCaseNeedsExactlyOneKnownMember)
{
    const QStringList cases{"user", "assistant"};
    // Unknown members such as other are ignored; two known members, or none, give nullopt.
    EXPECT_EQ(Json::singleCase({{"user", 1}, {"other", 2}}, cases), QStringLiteral("user"));
    EXPECT_EQ(Json::singleCase({{"user", 1}, {"assistant", 2}}, cases), std::nullopt);
    EXPECT_EQ(Json::singleCase({{"other", 1}}, cases), std::nullopt);
}
