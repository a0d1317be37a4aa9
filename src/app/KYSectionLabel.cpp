/*
 * Draws a single-line padded heading in the muted colour with a fixed, unscaled font, eliding the
 * text when the box is narrower than it.
 */
#include "app/KYSectionLabel.h"

#include "app/VOVezozDesign.h"

#include <QPainter>

KYSectionLabel::KYSectionLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(VOVezozDesign::font(FontPoints, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KYSectionLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // The hint depends on the text's width, so layouts must ask for it again.
    updateGeometry();
    update();
}

QSize KYSectionLabel::sizeHint() const
{
    const QMargins m = padding();
    return {fontMetrics().horizontalAdvance(m_text) + m.left() + m.right(),
        fontMetrics().height() + m.top() + m.bottom()};
}

QSize KYSectionLabel::minimumSizeHint() const
{
    const QMargins m = padding();
    // The minimum width is just the padding, 24, because the text elides instead of needing room.
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void KYSectionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(VOVezozDesign::muted().resolve(this));
    // The box loses 12 on each side, 10 above and 4 below.
    const QRect box = rect().marginsRemoved(padding());
    // Shown verbatim: the text is never looked up or interpreted.
    painter.drawText(box,
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(m_text, Qt::ElideRight, box.width()));
}
