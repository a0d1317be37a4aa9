/*
 * A fixed-size widget that paints the icon of an agent kind, tinted with its foreground colour.
 */
#include "app/AgentIcon.h"

#include "app/AgentIconImage.h"

#include <QPainter>

AgentIcon::AgentIcon(AgentKind kind, int size, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_size(size)
{
    setFixedSize(size, size);
}

void AgentIcon::setKind(AgentKind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

void AgentIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The pixmap is square at the smaller side and centred, so the icon stays undistorted even if
    // the widget is not square.
    const int side = qMin(width(), height());
    const QPixmap pixmap = AgentIconImage::tinted(
        m_kind, palette().color(foregroundRole()), side, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), pixmap);
}
