#include "agents/session/NextSuggestion.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

TEST(NextSuggestion, CleaningTakesTheLabelledLineAndRejectsNonAnswers)
{
    const QString q160 = QString(160, u'あ');
    struct Case
    {
        QString output;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"次の返事：コミットして", QString("コミットして")},
        {"次の返事：なし", std::nullopt},
        {"次の返事：なしでいいです", std::nullopt},
        {"次の返事：bot から送っておいて", QString("bot から送っておいて")},
        {"考えました。\n\n  次の返事：「テストも足して」 \n補足", QString("テストも足して")},
        {"一行目\n二行目", std::nullopt},
        {"  \t単独の行\t ", QString("単独の行")},
        {"次の依頼: - *『README を直して』*", QString("README を直して")},
        {"> 次の返事：「A」と「B」", QString("A」と「B")},
        {"次の返事：" + q160, q160},
        {"次の返事：" + q160 + "あ", std::nullopt},
        {"次の返事：今日にする？それとも明日？", std::nullopt},
        {"次の返事：今日にする？それとも明日", QString("今日にする？それとも明日")},
        {"次の返事：👍🏽" + QString(159, u'x'), QString("👍🏽") + QString(159, u'x')},
        {"\r\n\u2028", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextSuggestion::clean(c.output), c.expected) << c.output.toStdString();
}

TEST(NextSuggestion, PromptUsesOnlyTheNewestExchangeAndBoundsIt)
{
    const QString longUser = QString(500, u'x') + QString(1500, u'ユ');
    const QList<ChatItem> items{ChatItem::user("古い質問"),
        ChatItem::assistant("古い答え"),
        ChatItem::user(longUser),
        ChatItem::assistant("最初の答え"),
        ChatItem::tool("Bash", "ls", ChatItem::ToolState::Done, QString("t")),
        ChatItem::assistant(""),
        ChatItem::assistant("最後の答え")};
    const auto prompt = NextSuggestion::prompt(items);
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(
        prompt->endsWith("【ユーザー】\n" + QString(1500, u'ユ') + "\n\n【AI】\n最後の答え"));
    EXPECT_FALSE(prompt->contains("最初の答え"));

    // Only tools after the newest prompt: nothing to suggest from.
    EXPECT_FALSE(NextSuggestion::prompt({ChatItem::user("a"),
        ChatItem::assistant("b"),
        ChatItem::user("c"),
        ChatItem::tool("Bash", "ls", ChatItem::ToolState::Done, std::nullopt)}));
}

using NextSuggestionSettings = TempHome;

TEST_F(NextSuggestionSettings, ModelAndSwitchFallBackToDefaults)
{
    EXPECT_TRUE(NextSuggestion::enabled());
    EXPECT_EQ(NextSuggestion::currentModel(), NextSuggestion::Model::Sonnet);
    Defaults::shared()->setValue("suggestModel", "opus");
    Defaults::shared()->setValue("suggestNext", "yes");
    EXPECT_EQ(NextSuggestion::currentModel(), NextSuggestion::Model::Opus);
    EXPECT_TRUE(NextSuggestion::enabled());
    Defaults::shared()->setValue("suggestModel", "gpt");
    Defaults::shared()->setValue("suggestNext", false);
    EXPECT_EQ(NextSuggestion::currentModel(), NextSuggestion::Model::Sonnet);
    EXPECT_FALSE(NextSuggestion::enabled());
    EXPECT_EQ(NextSuggestion::arguments(NextSuggestion::Model::Haiku),
        (QStringList{"-p",
            "--model",
            "haiku",
            "--no-session-persistence",
            "--tools",
            "",
            "--output-format",
            "text"}));
}
