/*
 * Places two widgets on either side of a one-pixel divider, with a 9-wide invisible handle over
 * the divider that turns left-button drags into a new stored fraction. The fraction lives in
 * Defaults under m_key. setFraction does not lay out itself: the Defaults::changed notice for that
 * key triggers relayout, which also runs on every resize.
 */
#include "app/ColumnSplit.h"

#include "app/KYPanelDivider.h"
#include "platform/Defaults.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

ColumnSplit::ColumnSplit(
    QWidget *left, QWidget *right, const QString &key, qreal defaultFraction, QWidget *parent)
    : QWidget(parent)
    , m_left(left ? left : new QWidget)
    , m_right(right ? right : new QWidget)
    , m_divider(new KYPanelDivider(true, this))
    , m_handle(new QWidget(this))
    , m_key(key)
    , m_default(defaultFraction)
{
    m_left->setParent(this);
    m_right->setParent(this);
    m_handle->setCursor(Qt::SplitHCursor);
    m_handle->setAttribute(Qt::WA_NoSystemBackground);
    m_handle->installEventFilter(this);
    // Raised above both views so it receives the mouse where it overlaps them.
    m_handle->raise();
    connect(Defaults::shared(), &Defaults::changed, this, [this](const QString &changed) {
        if (changed == m_key)
            relayout();
    });
    relayout();
}

int ColumnSplit::leftWidth(qreal width, qreal fraction)
{
    constexpr qreal Both = LeftMinimum + DividerWidth + RightMinimum; // 541
    qreal left;
    // Width 1000 at fraction 0.3 gives max(240, 300) = 300, under the cap of 1000 - 301 = 699.
    // Width 400 is below 541 and gives 400 * 240 / 540, about 177.8, so 178.
    if (width >= Both)
        left = std::min(
            width - RightMinimum - DividerWidth, std::max<qreal>(LeftMinimum, width * fraction));
    else
        left = std::max<qreal>(width * LeftMinimum / (Both - DividerWidth), 0);
    return int(std::round(left)); // halves away from zero
}

qreal ColumnSplit::fraction() const
{
    return Defaults::shared()->doubleValue(m_key, m_default);
}

void ColumnSplit::setFraction(qreal fraction)
{
    // Stored at once; the change notice relays out this and every split with the same key.
    Defaults::shared()->setValue(m_key, fraction);
}

void ColumnSplit::resizeEvent(QResizeEvent *)
{
    relayout();
}

void ColumnSplit::relayout()
{
    const int w = width();
    const int h = height();
    const int l = leftWidth(w, fraction());
    m_left->setGeometry(0, 0, l, h);
    m_divider->setGeometry(l, 0, DividerWidth, h);
    // The right view's width never goes below 0.
    m_right->setGeometry(l + DividerWidth, 0, std::max(0, w - l - DividerWidth), h);
    // The handle is centred on the divider line.
    m_handle->setGeometry(l - (HandleWidth - DividerWidth) / 2, 0, HandleWidth, h);
    m_handle->raise();
}

void ColumnSplit::dragTo(qreal globalX)
{
    // Measured from the press point, not from the last move, so the new fraction is the starting
    // fraction plus the whole offset.
    const qreal translation = globalX - *m_pressX;
    // Movement under one pixel before a drag has begun is ignored, so a plain click or double
    // click does not move the divider.
    if (!m_dragging && std::abs(translation) < 1)
        return;
    m_dragging = true;
    // The fraction is captured on the first real move and held for the rest of the drag.
    const qreal start = m_dragStart.value_or(fraction());
    if (!m_dragStart)
        m_dragStart = start;
    const qreal w = width();
    if (w <= 0)
        return;
    // Starting at 0.5, a move of +100 in a width of 1000 gives 0.6; the result is clamped to 0.2
    // to 0.8, and leftWidth's minimums still apply on top.
    setFraction(std::clamp(start + translation / w, MinFraction, MaxFraction));
}

bool ColumnSplit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Returning false lets presses of other buttons pass on unhandled.
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressX = mouse->globalPosition().x();
        m_dragging = false;
        // The press is consumed, but no dragging begins until the pointer has moved a pixel.
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressX && (mouse->buttons() & Qt::LeftButton))
            dragTo(mouse->globalPosition().x());
        return true;
    }
    // Releasing ends the drag and clears its start, so the next drag captures the fraction afresh.
    case QEvent::MouseButtonRelease:
        m_pressX.reset();
        m_dragStart.reset();
        m_dragging = false;
        return true;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // A left double click resets the split to half, through the same stored setting.
            setFraction(0.5);
            return true;
        }
        return false;
    default:
        return false;
    }
}
