/*
 * Resolves a two-valued colour against a widget's or the application's scheme, and scales both
 * alphas for an opacity.
 */
#include "app/DynamicColor.h"

#include "app/Appearance.h"

QColor DynamicColor::resolve(const QWidget *widget) const
{
    return resolve(Appearance::schemeOf(widget));
}

QColor DynamicColor::current() const
{
    return resolve(Appearance::effectiveScheme());
}

DynamicColor DynamicColor::withOpacity(qreal opacity) const
{
    QColor dark = m_dark;
    QColor light = m_light;
    // Multiplies instead of replacing: an alpha of 0.5 at opacity 0.5 becomes 0.25.
    dark.setAlphaF(dark.alphaF() * opacity);
    light.setAlphaF(light.alphaF() * opacity);
    return {dark, light};
}
