/*
 * Checks how the appearance mode is chosen, applied and resolved into colours. AppearanceEnv
 * scopes the environment variable for each case, and the mode test combines it with the setting
 * stored in Defaults. apply() is checked against the application palette and a label's palette,
 * and forced or unknown per-widget schemes are checked through schemeOf and resolve. The colour
 * tables compare each DynamicColor's light and dark values with near(), which allows one step of
 * rounding per channel. Tests that apply a mode end by applying Dark again.
 */
#include "app/Appearance.h"
#include "app/AppAppearanceMode.h"
#include "app/Palette.h"
#include "app/VOVezozDesign.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace {

// Sets or clears VOREZARA_APPEARANCE for one test and restores it afterwards.
struct AppearanceEnv
{
    explicit AppearanceEnv(const char *value)
    {
        // A null value unsets the variable, which is not the same as setting it empty; the table
        // below uses both.
        if (value)
            qputenv(Appearance::EnvironmentVariable, value);
        else
            qunsetenv(Appearance::EnvironmentVariable);
    }
    // Destruction unsets the variable in every case, so each loop iteration starts without it.
    ~AppearanceEnv() { qunsetenv(Appearance::EnvironmentVariable); }
};

// Within one step of 8 bits per channel: the table's fractions land on halves.
::testing::AssertionResult near(const QColor &actual, const char *expected)
{
    // Parses the expected string as #AARRGGBB.
    const QColor e = QColor::fromString(QLatin1String(expected));
    const int channels[4][2] = {{actual.alpha(), e.alpha()},
        {actual.red(), e.red()},
        {actual.green(), e.green()},
        {actual.blue(), e.blue()}};
    for (const auto &c : channels) {
        // A difference of 1 passes, so for example 171 against 172 matches. A difference of 2
        // fails and prints the actual colour as #AARRGGBB.
        if (std::abs(c[0] - c[1]) > 1)
            return ::testing::AssertionFailure()
                << actual.name(QColor::HexArgb).toStdString() << " is not " << expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

using Appearance_ = TempHome;

TEST_F(Appearance_, CurrentModeComesFromTheExactVariableElseTheStoredSettingElseDark)
{
    struct Case
    {
        const char *env;    // nullptr: unset
        const char *stored; // nullptr: nothing stored
        AppAppearanceMode expected;
    };
    // Precedence shown by the rows: a recognised variable wins over the stored setting, and an
    // empty or unrecognised variable falls through to it. Values are case-sensitive, so Light is
    // unrecognised, and anything unrecognised ends at Dark.
    const Case cases[] = {
        {nullptr, nullptr, AppAppearanceMode::Dark},
        {nullptr, "light", AppAppearanceMode::Light},
        {nullptr, "system", AppAppearanceMode::System},
        {nullptr, "dark", AppAppearanceMode::Dark},
        {nullptr, "Light", AppAppearanceMode::Dark},
        {nullptr, "sepia", AppAppearanceMode::Dark},
        {"light", "system", AppAppearanceMode::Light},
        {"system", "light", AppAppearanceMode::System},
        {"dark", "light", AppAppearanceMode::Dark},
        {"", "light", AppAppearanceMode::Light},
        {"Light", "system", AppAppearanceMode::System},
        {"bright", nullptr, AppAppearanceMode::Dark},
    };
    for (const Case &c : cases) {
        AppearanceEnv env(c.env);
        // Each row sets or removes the stored key, so nothing from the previous row remains.
        if (c.stored)
            Defaults::shared()->setValue(
                QLatin1String(Appearance::StoredKey), QString::fromLatin1(c.stored));
        else
            Defaults::shared()->remove(QLatin1String(Appearance::StoredKey));
        EXPECT_EQ(Appearance::current(), c.expected)
            << "env=" << (c.env ? c.env : "(unset)")
            << " stored=" << (c.stored ? c.stored : "(none)");
    }

    // A stored non-string (written by hand) is not a mode either.
    Defaults::shared()->setValue(QLatin1String(Appearance::StoredKey), 1);
    EXPECT_EQ(Appearance::current(), AppAppearanceMode::Dark);
}

TEST_F(Appearance_, ApplyingDarkAndLightRecoloursTheApplicationAndSystemRestoresTheDesktop)
{
    // The desktop palette, captured before any apply, is what System must bring back.
    const QPalette desktop = QApplication::palette();
    QWidget widget;
    QLabel label(QStringLiteral("日本語"), &widget);

    // Widgets take the new palette through posted events.
    Appearance::apply(AppAppearanceMode::Dark);
    EXPECT_EQ(Appearance::effectiveScheme(), ColorScheme::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), VOVezozDesign::background().dark());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label.palette().color(QPalette::WindowText) == Palette::text().dark(); }));
    // resolve(&label) follows the widget's effective scheme, here dark.
    EXPECT_EQ(Palette::accent().resolve(&label), Palette::accent().dark());

    Appearance::apply(AppAppearanceMode::Light);
    EXPECT_EQ(Appearance::effectiveScheme(), ColorScheme::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label.palette().color(QPalette::WindowText) == Palette::text().light(); }));
    // current() resolves against the applied scheme without needing a widget.
    EXPECT_EQ(Palette::accent().current(), Palette::accent().light());

    Appearance::apply(AppAppearanceMode::System);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
    // In System mode the effective scheme is whatever the desktop reports.
    EXPECT_EQ(Appearance::effectiveScheme(), Appearance::systemScheme());
    // The offscreen desktop is light.
    EXPECT_EQ(Appearance::systemScheme(), ColorScheme::Light);

    // Returns to Dark so later tests start from the same mode.
    Appearance::apply(AppAppearanceMode::Dark);
}

TEST_F(Appearance_, AForcedViewDrawsInItsOwnAppearanceAndAnUnknownOneCountsAsDark)
{
    Appearance::apply(AppAppearanceMode::Dark);
    QWidget sheet;
    QWidget child(&sheet);
    // Forcing a parent decides the scheme of its children too, and gives the parent a white window
    // even while the app is dark.
    Appearance::force(&sheet, ColorScheme::Light);
    EXPECT_EQ(Appearance::schemeOf(&child), ColorScheme::Light);
    EXPECT_EQ(Palette::text().resolve(&child), Palette::text().light());
    EXPECT_EQ(sheet.palette().color(QPalette::Window), QColor(Qt::white));

    Appearance::apply(AppAppearanceMode::Light);
    QWidget contrast;
    // An unrecognised forced value counts as dark even in light mode, for both the palette and the
    // design-kit colours.
    contrast.setProperty(Appearance::ForcedProperty, QStringLiteral("highContrast"));
    EXPECT_EQ(Palette::text().resolve(&contrast), Palette::text().dark());
    EXPECT_EQ(VOVezozDesign::accent().resolve(&contrast), VOVezozDesign::accent().dark());
    Appearance::apply(AppAppearanceMode::Dark);
}

TEST(PaletteValues, EachColourHasItsLightAndDarkValue)
{
    struct Case
    {
        const char *name;
        DynamicColor color;
        const char *light;
        const char *dark;
    };
    // Values as #AARRGGBB, rounded to 8 bits.
    const Case cases[] = {
        {"background", Palette::background(), "#ffffffff", "#ff131616"},
        {"text", Palette::text(), "#ff202621", "#ffebebeb"},
        {"strongText", Palette::strongText(), "#ff0f1412", "#ffffffff"},
        {"muted", Palette::muted(), "#ff6b736b", "#80ffffff"},
        {"faint", Palette::faint(), "#ff9ea39e", "#47ffffff"},
        {"accent", Palette::accent(), "#ff386345", "#ffabe8a8"},
        {"unread", Palette::unread(), "#ffd9332b", "#ffabe8a8"},
        {"highlight", Palette::highlight(), "#99ffdb4c", "#73fad659"},
        {"selection", Palette::selection(), "#2e386345", "#40abe8a8"},
        {"link", Palette::link(), "#ff1f61bf", "#ff94bdf5"},
        {"line", Palette::line(), "#1f000000", "#1fffffff"},
        {"tint", Palette::tint(), "#0a000000", "#0dffffff"},
        {"codeBackground", Palette::codeBackground(), "#0d000000", "#47000000"},
        {"inlineCode", Palette::inlineCode(), "#0f000000", "#14ffffff"},
        {"raised", Palette::raised(), "#fff5f5f2", "#ff1f2121"},
        {"popup", Palette::popup(), "#ffffffff", "#ff1a1c1c"},
        {"added", Palette::added(), "#ff2e8c40", "#ffabe8a8"},
        {"modified", Palette::modified(), "#ff2666d9", "#ff80b2fa"},
        {"removed", Palette::removed(), "#ffcc3333", "#fff27373"},
    };
    for (const Case &c : cases) {
        // Each colour is checked in both schemes against its expected value.
        EXPECT_TRUE(near(c.color.resolve(ColorScheme::Light), c.light)) << c.name;
        EXPECT_TRUE(near(c.color.resolve(ColorScheme::Dark), c.dark)) << c.name;
    }
}

TEST(DesignColours, KitColoursHaveTheirDarkAndLightValues)
{
    struct Case
    {
        const char *name;
        DynamicColor color;
        const char *dark;
        const char *light;
    };
    // This table lists dark before light, the reverse of the palette table above.
    const Case cases[] = {
        {"accent", VOVezozDesign::accent(), "#ffabe8a8", "#ff386344"},
        {"background", VOVezozDesign::background(), "#ff131616", "#ffffffff"},
        {"surface", VOVezozDesign::surface(), "#0bffffff", "#0b202621"},
        {"primary", VOVezozDesign::primary(), "#ffffffff", "#ff202621"},
        {"muted", VOVezozDesign::muted(), "#7affffff", "#ff6c736c"},
        {"divider", VOVezozDesign::divider(), "#14ffffff", "#ffdddfd7"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(near(c.color.resolve(ColorScheme::Dark), c.dark)) << c.name;
        EXPECT_TRUE(near(c.color.resolve(ColorScheme::Light), c.light)) << c.name;
    }
    // The two factories take their values in opposite orders.
    EXPECT_EQ(
        VOVezozDesign::dynamic(Qt::black, Qt::white).resolve(ColorScheme::Dark), QColor(Qt::black));
    // The same black and white pair resolves to black in dark through the kit factory, but to
    // white through Palette's.
    EXPECT_EQ(Palette::dynamic(Qt::black, Qt::white).resolve(ColorScheme::Dark), QColor(Qt::white));
    EXPECT_TRUE(VOVezozDesign::website().isValid());
    // The website URL must be valid, and its host must equal the separately returned domain, so
    // the two stay in step.
    EXPECT_EQ(VOVezozDesign::website().host(), VOVezozDesign::websiteDomain());
}
