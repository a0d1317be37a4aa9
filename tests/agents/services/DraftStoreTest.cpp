#include "agents/session/DraftStore.h"
#include "agents/session/ReadPositionStore.h"
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "support/TempHome.h"

#include <QJsonObject>
#include <QSignalSpy>

class Drafts : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        DraftStore::shared()->reload();
        ReadPositionStore::shared()->reload();
    }
    static QJsonObject stored(const QString &key)
    {
        return Defaults::shared()->value(key).toObject();
    }
};

TEST_F(Drafts, DraftsKeepTextAsTypedAndDebounceOneWrite)
{
    auto *drafts = DraftStore::shared();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QSignalSpy changes(Defaults::shared(), &Defaults::changed);

    drafts->set(QStringLiteral("こんにちは "), a);
    drafts->set(QStringLiteral("   "), b);
    drafts->set(QStringLiteral("   "), b);
    EXPECT_EQ(drafts->text(a), QStringLiteral("こんにちは "));
    EXPECT_EQ(drafts->text(QUuid::createUuid()), QString());
    EXPECT_EQ(drafts->nonEmpty(), QSet<QUuid>{a});
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(changes.wait(10000));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored(DraftStore::Key).value(Json::uuidString(b)).toString(), QStringLiteral("   "));

    drafts->set(QString(), a);
    drafts->saveNow();
    EXPECT_FALSE(stored(DraftStore::Key).contains(Json::uuidString(a)));
    EXPECT_TRUE(drafts->nonEmpty().isEmpty());
}

TEST_F(Drafts, LoadingDropsBadDictionariesAndKeepsNonUuidKeysOutOfNonEmpty)
{
    const QUuid a = QUuid::createUuid();
    Defaults::shared()->setValue(
        DraftStore::Key, QJsonObject{{Json::uuidString(a), "x"}, {"not-a-uuid", "y"}});
    DraftStore::shared()->reload();
    EXPECT_EQ(DraftStore::shared()->nonEmpty(), QSet<QUuid>{a});
    DraftStore::shared()->saveNow();
    EXPECT_TRUE(stored(DraftStore::Key).contains("not-a-uuid"));

    Defaults::shared()->setValue(
        DraftStore::Key, QJsonObject{{Json::uuidString(a), "x"}, {"n", 5}});
    DraftStore::shared()->reload();
    EXPECT_EQ(DraftStore::shared()->text(a), QString());
}

TEST_F(Drafts, ReadPositionsEncodeAndDecodeAsStored)
{
    const QUuid item = QUuid::createUuid();
    const QString id = Json::uuidString(item);
    EXPECT_EQ(ReadPositionStore::encode({item, 0.26}), id + "|0.26");
    EXPECT_EQ(ReadPositionStore::encode({item, 1.0}), id + "|1.0");
    EXPECT_EQ(ReadPositionStore::encode({item, 0.0}), id + "|0.0");

    struct Case
    {
        QString stored;
        std::optional<double> anchor;
    };
    const Case cases[] = {
        {"|0.5", std::nullopt},
        {"", std::nullopt},
        {id, 0.0},
        {id + "|abc", 0.0},
        {id + "|0.5|more", 0.5},
        {id.toLower() + "|0.25", 0.25},
        {"nope|0.5", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto p = ReadPositionStore::decode(c.stored);
        EXPECT_EQ(p.has_value(), c.anchor.has_value()) << c.stored.toStdString();
        if (p && c.anchor)
            EXPECT_DOUBLE_EQ(p->anchor, *c.anchor) << c.stored.toStdString();
    }
}

TEST_F(Drafts, ReadPositionSavesOnlyOnChange)
{
    auto *positions = ReadPositionStore::shared();
    const QUuid chat = QUuid::createUuid(), item = QUuid::createUuid();
    QSignalSpy changes(Defaults::shared(), &Defaults::changed);
    positions->set(std::nullopt, chat);
    EXPECT_FALSE(changes.wait(1000));

    positions->set(ReadPositionStore::Position{item, 0.5}, chat);
    ASSERT_TRUE(changes.wait(10000));
    positions->set(ReadPositionStore::Position{item, 0.5}, chat);
    EXPECT_FALSE(changes.wait(1000));
    ReadPositionStore::shared()->reload();
    EXPECT_EQ(positions->position(chat), (ReadPositionStore::Position{item, 0.5}));
}
