#pragma once

#include <QColor>

class QWidget;

// The two appearances a colour can be drawn in.
enum class ColorScheme { Dark, Light };

// A colour with a dark and a light value, picked each time it is drawn, so views follow the
// appearance without observing it.
class DynamicColor
{
public:
    DynamicColor() = default;
    DynamicColor(const QColor &dark, const QColor &light)
        : m_dark(dark)
        , m_light(light)
    {
    }

    const QColor &dark() const { return m_dark; }
    const QColor &light() const { return m_light; }

    QColor resolve(ColorScheme scheme) const
    {
        return scheme == ColorScheme::Light ? m_light : m_dark;
    }
    // The value for the appearance the widget is drawn in (a forced one, else the application's).
    QColor resolve(const QWidget *widget) const;
    // The value for the application's appearance.
    QColor current() const;

    // The same colour at an opacity, multiplied into both values.
    DynamicColor withOpacity(qreal opacity) const;

    friend bool operator==(const DynamicColor &, const DynamicColor &) = default;

private:
    QColor m_dark;
    QColor m_light;
};
