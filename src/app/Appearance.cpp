/*
 * Applies an appearance mode to the application palette and answers which colour scheme a widget
 * draws in. apply records the mode and, on its first call, keeps the desktop palette it is about
 * to replace. While dark or light is applied, systemScheme reads that kept palette, because the
 * live one is then ours. schemeOf walks up a widget's parents looking for the property set by
 * force. widgetPalette builds the palette from the design colours.
 */
#include "app/Appearance.h"

#include "app/Palette.h"
#include "app/VOVezozDesign.h"

#include <QApplication>
#include <QStyleHints>
#include <QWidget>

#include <optional>

namespace {

// Empty until the first apply; applied() then falls back to the current setting.
std::optional<AppAppearanceMode> s_applied;
// The desktop's palette as it was before we first replaced it: what "system" means while
// another mode is applied.
std::optional<QPalette> s_desktopPalette;

// Composites a translucent colour onto an opaque one and returns an opaque result; the bottom's
// alpha is ignored. White at alpha 0.25 over black gives a grey of 0.25.
QColor over(const QColor &top, const QColor &bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
        top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

} // namespace

namespace Appearance {

void apply(AppAppearanceMode mode)
{
    // Captured only once, before any palette of ours is installed; later applies leave it alone.
    if (!s_desktopPalette)
        s_desktopPalette = QApplication::palette();
    s_applied = mode;
    switch (mode) {
    case AppAppearanceMode::Dark:
        QApplication::setPalette(widgetPalette(ColorScheme::Dark));
        break;
    case AppAppearanceMode::Light:
        QApplication::setPalette(widgetPalette(ColorScheme::Light));
        break;
    case AppAppearanceMode::System:
        // An empty palette resolves against the desktop's, live, so later desktop changes
        // show without another apply.
        QApplication::setPalette(QPalette());
        break;
    }
}

AppAppearanceMode applied()
{
    return s_applied.value_or(current());
}

ColorScheme systemScheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An Unknown answer falls through to the palette lightness test below.
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::Light;
    case Qt::ColorScheme::Unknown:
        break;
    }
#endif
    // In system mode the live palette is the desktop's own. In the other modes the live palette is
    // ours, so the kept one is used. Before any apply there is nothing kept, and the live palette
    // is read.
    const QPalette desktop = applied() == AppAppearanceMode::System || !s_desktopPalette
        ? QGuiApplication::palette()
        : *s_desktopPalette;
    // A window colour with lightness below 0.5 counts as dark; #303030 has a lightness of about
    // 0.19 and gives Dark.
    return desktop.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::Dark
                                                              : ColorScheme::Light;
}

ColorScheme effectiveScheme()
{
    switch (applied()) {
    case AppAppearanceMode::Dark:
        return ColorScheme::Dark;
    case AppAppearanceMode::Light:
        return ColorScheme::Light;
    case AppAppearanceMode::System:
        return systemScheme();
    }
    // Reached only for a value outside the three modes.
    return ColorScheme::Dark;
}

ColorScheme schemeOf(const QWidget *widget)
{
    // The nearest widget carrying the property wins; the walk stops after the top-level widget,
    // whose parent is null.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant forced = w->property(ForcedProperty);
        if (forced.isValid())
            return forced.toString() == u"light" ? ColorScheme::Light : ColorScheme::Dark;
    }
    return effectiveScheme();
}

void force(QWidget *widget, ColorScheme scheme)
{
    widget->setProperty(ForcedProperty,
        scheme == ColorScheme::Light ? QStringLiteral("light") : QStringLiteral("dark"));
    // The widget's own palette is inherited by its children, so the pinned scheme holds inside an
    // application palette of the other scheme; the property lets schemeOf report it.
    widget->setPalette(widgetPalette(scheme));
    widget->update();
}

QPalette widgetPalette(ColorScheme scheme)
{
    const QColor ground = VOVezozDesign::background().resolve(scheme);
    const QColor text = Palette::text().resolve(scheme);
    const QColor raised = Palette::raised().resolve(scheme);
    const bool dark = scheme == ColorScheme::Dark;

    QPalette p;
    p.setColor(QPalette::Window, ground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, ground);
    p.setColor(QPalette::AlternateBase, raised);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Palette::strongText().resolve(scheme));
    // The selection colour may be translucent; compositing it onto the ground makes the highlight
    // opaque.
    p.setColor(QPalette::Highlight, over(Palette::selection().resolve(scheme), ground));
    p.setColor(QPalette::HighlightedText, Palette::strongText().resolve(scheme));
    p.setColor(QPalette::Link, Palette::link().resolve(scheme));
    p.setColor(QPalette::LinkVisited, Palette::link().resolve(scheme));
    p.setColor(QPalette::ToolTipBase, Palette::popup().resolve(scheme));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, Palette::faint().resolve(scheme));
    // Bevel roles: dark derives lighter and darker shades from the raised colour, light uses white
    // and a darkened raised colour.
    p.setColor(QPalette::Light, dark ? raised.lighter(160) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? raised.lighter(130) : raised);
    p.setColor(QPalette::Mid, over(Palette::line().resolve(scheme), ground));
    p.setColor(QPalette::Dark, dark ? QColor(Qt::black) : raised.darker(140));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 200 : 90));
    const QColor faint = Palette::faint().resolve(scheme);
    // Disabled text in all three text roles uses the faint colour, in both schemes.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faint);
    return p;
}

} // namespace Appearance
