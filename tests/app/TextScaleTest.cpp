/*
 * Exercises TextScales, which stores the user's text size as a string under one key in the shared
 * Defaults and announces each choice through AppEvents. The tests cover parsing the stored value,
 * the difference between a registered default and a real choice, the per-scale factors and sizes,
 * how live widgets react to a change, and the first-run TextScalePicker. TempHome gives each test
 * an empty home, so nothing stored carries over from one test to the next.
 */
#include "app/TextScale.h"
#include "app/IconButton.h"
#include "app/KYButton.h"
#include "app/KYSectionLabel.h"
#include "app/KYStatusBar.h"
#include "app/TextScalePicker.h"
#include "app/VOVezozDesign.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using TextScale_ = TempHome;

namespace {
const QString Key = QLatin1String(TextScales::StoredKey);
}

TEST_F(TextScale_, CurrentReadsTheStoredStringAndEverythingElseIsSmall)
{
    // Nothing is stored yet in the fresh home, so the scale falls back to Small and counts as not
    // chosen.
    EXPECT_EQ(TextScales::current(), TextScale::Small);
    EXPECT_FALSE(TextScales::isChosen());

    // Parsing is exact and case-sensitive: a capitalised name, an unknown name or a non-string
    // value all read as Small.
    const std::pair<QJsonValue, TextScale> cases[] = {
        {QStringLiteral("normal"), TextScale::Normal},
        {QStringLiteral("large"), TextScale::Large},
        {QStringLiteral("small"), TextScale::Small},
        {QStringLiteral("Normal"), TextScale::Small},
        {QStringLiteral("huge"), TextScale::Small},
        {QJsonValue(2), TextScale::Small},
    };
    for (const auto &[stored, expected] : cases) {
        Defaults::shared()->setValue(Key, stored);
        EXPECT_EQ(TextScales::current(), expected) << stored.toVariant().toString().toStdString();
    }
}

TEST_F(TextScale_, ARegisteredDefaultIsNotAChoice)
{
    // The scene declares "small" as the default; the first-run picker still has to ask.
    Defaults::shared()->registerDefaults({{Key, QStringLiteral("small")}});
    EXPECT_FALSE(TextScales::isChosen());
    TextScales::choose(TextScale::Small);
    EXPECT_TRUE(TextScales::isChosen());
}

TEST_F(TextScale_, ChoosingStoresAndAnnouncesEvenTheSizeInForce)
{
    QSignalSpy changed(AppEvents::shared(), &AppEvents::textScaleChanged);
    TextScales::choose(TextScale::Normal);
    EXPECT_EQ(Defaults::shared()->stringValue(Key), QStringLiteral("normal"));
    // Choosing the scale already in force still emits, so the count reaches 2.
    TextScales::choose(TextScale::Normal);
    EXPECT_EQ(changed.count(), 2);

    // Syncing and reloading shows the choice reached storage and not only memory.
    Defaults::shared()->sync();
    Defaults::shared()->reload();
    EXPECT_EQ(TextScales::current(), TextScale::Normal);
}

TEST_F(TextScale_, SizesFactorsAndLabels)
{
    struct Case
    {
        TextScale scale;
        const char *raw;
        double factor, mono, button, width;
        const char *label;
    };
    // Each row lists the derived values; Normal scales by 1.28, so the 12-point Small button font
    // becomes 12 × 1.28 = 15.36 and scaled(11) gives 14.08.
    const Case cases[] = {
        {TextScale::Small, "small", 1.0, 12.5, 12.0, 1.0, "小さめ"},
        {TextScale::Normal, "normal", 1.28, 15.0, 15.36, 1.25, "普通"},
        {TextScale::Large, "large", 1.5, 17.5, 18.0, 1.25, "大きい"},
    };
    for (const Case &c : cases) {
        // widthFactor, scaled and the button sizes take no scale argument and read the one in
        // force, so choosing first is what makes them match the row.
        TextScales::choose(c.scale);
        EXPECT_EQ(TextScales::rawValue(c.scale), QLatin1String(c.raw));
        EXPECT_EQ(TextScales::fromRaw(QLatin1String(c.raw)), c.scale);
        EXPECT_DOUBLE_EQ(TextScales::factor(c.scale), c.factor);
        EXPECT_DOUBLE_EQ(TextScales::monospacedSize(c.scale), c.mono);
        EXPECT_DOUBLE_EQ(TextScales::widthFactor(), c.width);
        EXPECT_EQ(TextScales::label(c.scale), QString::fromUtf8(c.label));
        EXPECT_NEAR(TextScales::scaled(11), 11 * c.factor, 1e-9);
        EXPECT_NEAR(VOVezozDesign::points(KYButtonStyle{true}.font()), c.button, 0.01);
        EXPECT_NEAR(IconButton::symbolPoints(), c.button, 1e-9);
    }
    // fromRaw is case-sensitive as well, and for an unknown name it yields no value instead of a
    // fallback.
    EXPECT_FALSE(TextScales::fromRaw(QStringLiteral("Large")).has_value());
}

TEST_F(TextScale_, LiveViewsFollowAChangeButFixedSizesStay)
{
    TextScales::choose(TextScale::Small);
    VOVezozDesign::installApplicationFont();
    QLabel plain(QStringLiteral("ファイル"));
    KYButton button(QStringLiteral("開く"));
    KYSectionLabel section(QStringLiteral("最近"));
    KYStatusBar bar(new QLabel(QStringLiteral("main")), nullptr);
    // Measured at Small, so the check below can show that the button's hint grows with the scale.
    const int smallButtonWidth = button.sizeHint().width();

    TextScales::choose(TextScale::Large);
    EXPECT_NEAR(VOVezozDesign::points(button.font()), 18.0, 0.01);
    EXPECT_GT(button.sizeHint().width(), smallButtonWidth);
    // The application font follows the factor: 13 points × 1.5 = 19.5 in Large.
    EXPECT_NEAR(VOVezozDesign::points(QApplication::font()), 13 * 1.5, 0.01);
    // Standard widgets take the application font through posted events.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return qAbs(VOVezozDesign::points(plain.font()) - 19.5) < 0.01; }));
    // Section labels and the status bar's leading label keep their fixed point sizes, and the bar
    // keeps its fixed Height.
    EXPECT_NEAR(VOVezozDesign::points(section.font()), 11.0, 0.01);
    EXPECT_NEAR(VOVezozDesign::points(bar.leading()->font()), 11.5, 0.01);
    EXPECT_EQ(bar.height(), KYStatusBar::Height);

    // Goes back to Small, which also shrinks the application font that this test enlarged.
    TextScales::choose(TextScale::Small);
}

TEST_F(TextScale_, PickerCardsOnlyHighlightAndTheButtonAppliesThenReportsDone)
{
    TextScalePicker picker(TextScale::Normal);
    QSignalSpy done(&picker, &TextScalePicker::done);
    QSignalSpy changed(AppEvents::shared(), &AppEvents::textScaleChanged);
    picker.show();

    // The click lands inside the Large card; the selection moves, but the key stays unset and no
    // signal is sent.
    QTest::mouseClick(picker.card(TextScale::Large), Qt::LeftButton, {}, QPoint(20, 120));
    EXPECT_EQ(picker.selection(), TextScale::Large);
    EXPECT_FALSE(TextScales::isChosen());
    EXPECT_EQ(changed.count(), 0);

    QTest::mouseClick(picker.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(Defaults::shared()->stringValue(Key), QStringLiteral("large"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(done.count(), 1);
    // After confirming, the picker keeps its fixed width, and every card is at least 190 tall and
    // within 1 pixel of the Small card's width.
    EXPECT_EQ(picker.width(), TextScalePicker::Width);
    for (TextScale s : TextScales::all()) {
        EXPECT_GE(picker.card(s)->height(), 190);
        EXPECT_NEAR(picker.card(s)->width(), picker.card(TextScale::Small)->width(), 1);
    }
}

TEST_F(TextScale_, ReturnInThePickerConfirms)
{
    TextScalePicker picker(TextScale::Small);
    QSignalSpy done(&picker, &TextScalePicker::done);
    picker.show();
    picker.activateWindow();
    picker.setFocus();
    // Key events reach the picker only once it is the active window, so the test waits for that
    // before pressing Return.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QTest::keyClick(&picker, Qt::Key_Return);
    EXPECT_EQ(done.count(), 1);
    // Return confirms the preselected Small and stores it, even though Small is also the fallback.
    EXPECT_EQ(Defaults::shared()->stringValue(Key), QStringLiteral("small"));
}
