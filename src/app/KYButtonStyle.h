#pragma once

#include "app/DynamicColor.h"

#include <QFont>
#include <QMargins>
#include <QSize>
#include <QString>

class QPainter;
class QRect;

// The kit's button look: prominent is the accent-filled confirming button, plain a quiet
// outlined one. Its font follows the text scale.
struct KYButtonStyle
{
    bool prominent = false;

    static constexpr double BaseFontPoints = 12.0;
    static constexpr qreal CornerRadius = 5.0;

    QFont font() const; // 12 points scaled; semibold when prominent
    static QMargins padding() { return {12, 6, 12, 6}; }
    DynamicColor foreground() const; // the ground colour on the accent, else primary
    DynamicColor fill() const;       // accent, else the surface wash
    DynamicColor border() const;     // divider
    qreal borderWidth() const { return prominent ? 0.0 : 1.0; }
    static qreal opacity(bool pressed) { return pressed ? 0.75 : 1.0; }

    QSize sizeFor(const QString &label) const;
    void paint(QPainter &painter,
        const QRect &rect,
        const QString &label,
        bool pressed,
        ColorScheme scheme) const;
};
