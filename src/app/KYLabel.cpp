/*
 * Keeps a plain-text label's colour in step with its DynamicColor by rewriting the palette's
 * WindowText whenever the colour, palette, parent or visibility changes.
 */
#include "app/KYLabel.h"

#include <QEvent>

KYLabel::KYLabel(const QString &text, const QFont &font, const DynamicColor &color, QWidget *parent)
    : QLabel(parent)
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    refreshColor();
}

void KYLabel::setColor(const DynamicColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    refreshColor();
}

void KYLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A reparent or palette change can change the appearance resolved for this widget.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ParentChange)
        refreshColor();
}

void KYLabel::showEvent(QShowEvent *event)
{
    // Resolved before showing, so the first paint already has the right colour.
    refreshColor();
    QLabel::showEvent(event);
}

void KYLabel::refreshColor()
{
    const QColor c = m_color.resolve(this);
    if (palette().color(QPalette::WindowText) == c)
        return; // also ends the palette-change event that setPalette below sends
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}
