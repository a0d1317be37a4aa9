/*
 * Supplies the palette as dark and light colour pairs, the font family lists and the font
 * builders, and ties the application font to the text scale. Sizes passed in are
 * device-independent pixels: font() and monospaceFont() turn them into Qt points with the primary
 * screen's logical DPI, and points() turns them back.
 */
#include "app/VOVezozDesign.h"

#include "app/TextScale.h"
#include "platform/AppEvents.h"

#include <QApplication>
#include <QScreen>

namespace {

double logicalDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a reading of zero or less, 96 DPI is assumed.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

QColor rgb255(int r, int g, int b, float a = 1.0f)
{
    QColor c(r, g, b);
    c.setAlphaF(a);
    return c;
}

QColor white(float a)
{
    return QColor::fromRgbF(1, 1, 1, a);
}

} // namespace

namespace VOVezozDesign {

DynamicColor dynamic(const QColor &dark, const QColor &light)
{
    return DynamicColor(dark, light);
}

const DynamicColor &accent()
{
    static const DynamicColor c =
        dynamic(QColor::fromRgbF(0.67f, 0.91f, 0.66f), rgb255(56, 99, 68));
    return c;
}

const DynamicColor &background()
{
    static const DynamicColor c =
        dynamic(QColor::fromRgbF(0.075f, 0.085f, 0.085f), rgb255(255, 255, 255));
    return c;
}

const DynamicColor &surface()
{
    static const DynamicColor c = dynamic(white(0.045f), rgb255(32, 38, 33, 0.045f));
    return c;
}

const DynamicColor &primary()
{
    static const DynamicColor c = dynamic(white(1), rgb255(32, 38, 33));
    return c;
}

const DynamicColor &muted()
{
    static const DynamicColor c = dynamic(white(0.48f), rgb255(108, 115, 108));
    return c;
}

const DynamicColor &divider()
{
    static const DynamicColor c = dynamic(white(0.08f), rgb255(221, 223, 215));
    return c;
}

QUrl website()
{
    return QUrl(QStringLiteral("https://vorezara.app/"));
}

QString websiteDomain()
{
    return QStringLiteral("vorezara.app");
}

QString slogan()
{
    return QStringLiteral("AIエージェントと並んで、手元で作る");
}

QStringList fontFamilies()
{
    return {QStringLiteral("Noto Sans CJK JP"),
        QStringLiteral("Noto Sans JP"),
        QStringLiteral("Noto Sans"),
        QStringLiteral("DejaVu Sans"),
        QStringLiteral("sans-serif")};
}

QStringList monospaceFamilies()
{
    return {QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("monospace")};
}

QFont font(double points, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setStyleHint(QFont::SansSerif);
    // Example: at 96 DPI a size of 13 becomes 13 × 72 / 96 = 9.75 points, which Qt renders at 13
    // pixels.
    f.setPointSizeF(points * 72.0 / logicalDpi());
    f.setWeight(weight);
    return f;
}

QFont scaledFont(double basePoints, QFont::Weight weight)
{
    return font(TextScales::scaled(basePoints), weight);
}

QFont monospaceFont(double points)
{
    QFont f;
    f.setFamilies(monospaceFamilies());
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(points * 72.0 / logicalDpi());
    return f;
}

double points(const QFont &f)
{
    // A font sized in pixels reports a point size of -1, so its pixel size is returned unchanged.
    if (f.pointSizeF() > 0)
        return f.pointSizeF() * logicalDpi() / 72.0;
    return f.pixelSize();
}

void installApplicationFont()
{
    QApplication::setFont(scaledFont(BaseFontPoints));
    // The static flag keeps later calls from connecting a second listener, while each call still
    // sets the font.
    static bool following = false;
    if (following)
        return;
    following = true;
    // On each textScaleChanged the 13 base is rescaled to the new size, for example 16.64 at
    // normal.
    QObject::connect(AppEvents::shared(), &AppEvents::textScaleChanged, qApp, [] {
        QApplication::setFont(scaledFont(BaseFontPoints));
    });
}

} // namespace VOVezozDesign
