/*
 * Provides a row widget with a padded horizontal layout. It paints a light primary tint and a
 * 2-pixel accent bar when selected, and emits clicked when a left press and its release both
 * happen inside it.
 */
#include "app/KYSidebarRow.h"

#include "app/VOVezozDesign.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

KYSidebarRow::KYSidebarRow(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(12, 6, 12, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KYSidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void KYSidebarRow::paintEvent(QPaintEvent *)
{
    // Unselected rows paint nothing, leaving the parent's background visible.
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), VOVezozDesign::primary().withOpacity(0.06).resolve(this));
    painter.fillRect(QRect(0, 0, 2, height()), VOVezozDesign::accent().resolve(this));
}

void KYSidebarRow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void KYSidebarRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the click, and m_pressed ensures the press also began
    // here.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}
