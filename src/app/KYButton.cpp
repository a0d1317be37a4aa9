/*
 * Drives a button from its KYButtonStyle. The size comes from the style's text measure, painting
 * is delegated along with the widget's scheme, and the font is reapplied when prominence or the
 * text scale changes.
 */
#include "app/KYButton.h"

#include "app/Appearance.h"
#include "platform/AppEvents.h"

#include <QPainter>

KYButton::KYButton(const QString &text, bool prominent, QWidget *parent)
    : QAbstractButton(parent)
    , m_style{prominent}
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(m_style.font());
    connect(AppEvents::shared(), &AppEvents::textScaleChanged, this, [this] {
        setFont(m_style.font());
        // updateGeometry makes layouts ask again for the size hint, which depends on the font.
        updateGeometry();
        update();
    });
}

void KYButton::setProminent(bool prominent)
{
    if (m_style.prominent == prominent)
        return;
    m_style.prominent = prominent;
    setFont(m_style.font());
    updateGeometry();
    update();
}

QSize KYButton::sizeHint() const
{
    return m_style.sizeFor(text());
}

void KYButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.5);
    m_style.paint(painter, rect(), text(), isDown(), Appearance::schemeOf(this));
}
