/*
 * Derives the button look's font, colours and size from the prominent flag, and paints one button
 * with its colours resolved for a given scheme.
 */
#include "app/KYButtonStyle.h"

#include "app/VOVezozDesign.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

QFont KYButtonStyle::font() const
{
    return VOVezozDesign::scaledFont(BaseFontPoints, prominent ? QFont::DemiBold : QFont::Normal);
}

DynamicColor KYButtonStyle::foreground() const
{
    return prominent ? VOVezozDesign::background() : VOVezozDesign::primary();
}

DynamicColor KYButtonStyle::fill() const
{
    return prominent ? VOVezozDesign::accent() : VOVezozDesign::surface();
}

DynamicColor KYButtonStyle::border() const
{
    return VOVezozDesign::divider();
}

QSize KYButtonStyle::sizeFor(const QString &label) const
{
    const QFontMetrics fm(font());
    const QMargins m = padding();
    // The label's advance plus 24 of horizontal padding, by the text height plus 12 of vertical
    // padding.
    return {fm.horizontalAdvance(label) + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}

void KYButtonStyle::paint(QPainter &painter,
    const QRect &rect,
    const QString &label,
    bool pressed,
    ColorScheme scheme) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the painter's current opacity, so a disabled button's 0.5 and a pressed 0.75
    // combine to 0.375.
    painter.setOpacity(painter.opacity() * opacity(pressed));
    // Insetting by half the pen width keeps the 1-point outline inside the rect rather than
    // clipped at its edge.
    const qreal inset = borderWidth() / 2;
    const QRectF shape = QRectF(rect).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, CornerRadius, CornerRadius);
    painter.fillPath(path, fill().resolve(scheme));
    if (borderWidth() > 0) {
        painter.setPen(QPen(border().resolve(scheme), borderWidth()));
        painter.drawPath(path);
    }
    painter.setFont(font());
    painter.setPen(foreground().resolve(scheme));
    painter.drawText(rect.marginsRemoved(padding()), Qt::AlignCenter, label);
    painter.restore();
}
