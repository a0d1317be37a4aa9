/*
 * Builds a fixed-height tool row whose layout ends in a stretch. addWidget slots each item in
 * before that stretch, and paintEvent draws only a one-pixel divider on the bottom edge.
 */
#include "app/KYToolbar.h"

#include "app/VOVezozDesign.h"

#include <QHBoxLayout>
#include <QPainter>

KYToolbar::KYToolbar(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setContentsMargins(14, 0, 14, 0);
    m_row->setSpacing(10);
    m_row->addStretch(1);
}

void KYToolbar::addWidget(QWidget *widget)
{
    // With one item already added, count() is 2, so the new item goes to index 1, still ahead of
    // the stretch.
    m_row->insertWidget(m_row->count() - 1, widget, 0, Qt::AlignVCenter);
}

void KYToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), VOVezozDesign::divider().resolve(this));
}
