/*
 * Paints a symbol centred in a fixed square button, in a set or default muted colour resolved per
 * widget, dimmed while pressed. It repaints when the text scale changes.
 */
#include "app/IconButton.h"

#include "app/Symbols.h"
#include "app/TextScale.h"
#include "app/VOVezozDesign.h"
#include "platform/AppEvents.h"

#include <QPainter>

IconButton::IconButton(
    const QString &systemName, const QString &help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_systemName(systemName)
{
    setFixedSize(Side, Side);
    setToolTip(help);
    setFocusPolicy(Qt::NoFocus);
    // A null action connects nothing, so clicks only emit the button's own signal.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    connect(AppEvents::shared(), &AppEvents::textScaleChanged, this, qOverload<>(&QWidget::update));
}

void IconButton::setSystemName(const QString &name)
{
    // Returning early means an unchanged name costs no repaint.
    if (m_systemName == name)
        return;
    m_systemName = name;
    update();
}

void IconButton::setForeground(const DynamicColor &color)
{
    if (m_foreground == color)
        return;
    m_foreground = color;
    update();
}

DynamicColor IconButton::foreground() const
{
    return m_foreground.value_or(VOVezozDesign::muted());
}

double IconButton::symbolPoints()
{
    return TextScales::scaled(BaseSymbolPoints);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.6);
    const double side = symbolPoints();
    // The box is centred on the widget's middle, so it stays centred whatever the scaled symbol
    // size.
    const QRectF box(
        QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    Symbols::paint(painter, box, m_systemName, foreground().resolve(this));
}
