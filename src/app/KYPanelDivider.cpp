/*
 * Makes a one-pixel line widget, fixed across its direction and expanding along it, filled with
 * the divider colour resolved on each paint.
 */
#include "app/KYPanelDivider.h"

#include "app/VOVezozDesign.h"

#include <QPainter>

KYPanelDivider::KYPanelDivider(bool vertical, QWidget *parent)
    : QWidget(parent)
    , m_vertical(vertical)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void KYPanelDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), VOVezozDesign::divider().resolve(this));
}
