/*
 * Lays items out as a wrapping flow of rows. The static measure and place walk the same wrapping
 * rule, one to size the whole and one to position each item, so the heights reported to Qt match
 * the rectangles later handed out. Hidden items are dropped before either walk, and each item gets
 * exactly its size hint. The layout owns its items and deletes them when it is destroyed.
 */
#include "app/FlowLayout.h"

#include <QWidget>

#include <cmath>
#include <limits>

FlowLayout::FlowLayout(qreal spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setFlowSpacing(qreal spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

QSizeF FlowLayout::measure(const QList<QSizeF> &sizes, qreal spacing, qreal availableWidth)
{
    qreal x = 0, y = 0, maxX = 0, rowH = 0;
    for (const QSizeF &s : sizes) {
        // The x > 0 test keeps the first item of each row in place however wide it is: with width
        // 100 and sizes 120 then 30, the 120 stays on row one and the 30 wraps.
        if (x > 0 && x + s.width() > availableWidth) {
            y += rowH + spacing;
            x = 0;
            rowH = 0;
        }
        x += s.width() + spacing;
        // Subtracting spacing removes the trailing gap added after the last item.
        maxX = std::max(maxX, x - spacing);
        rowH = std::max(rowH, s.height());
    }
    // Height is the earlier rows' offsets plus the last row; zero items give a zero size.
    return {std::min(availableWidth, maxX), y + rowH};
}

QList<QRectF> FlowLayout::place(const QList<QSizeF> &sizes, qreal spacing, const QRectF &bounds)
{
    QList<QRectF> rects;
    rects.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowH = 0;
    for (const QSizeF &s : sizes) {
        if (x > bounds.left() && x + s.width() > bounds.right()) {
            x = bounds.left();
            y += rowH + spacing;
            rowH = 0;
        }
        rects.append(QRectF(QPointF(x, y), s));
        rowH = std::max(rowH, s.height());
        x += s.width() + spacing;
    }
    return rects;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty()) // hidden widgets take no place
            items.append(item);
    }
    return items;
}

QList<QSizeF> FlowLayout::idealSizes(const QList<QLayoutItem *> &items) const
{
    QList<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem *item : items)
        sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Clamped to zero so widths narrower than the margins still measure.
    const qreal available = std::max(0, width - m.left() - m.right());
    const QSizeF size = measure(idealSizes(visibleItems()), m_spacing, available);
    return int(std::ceil(size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF size =
        measure(idealSizes(visibleItems()), m_spacing, std::numeric_limits<qreal>::infinity());
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())))
        + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Any width works: rows simply wrap (and an over-wide item overflows its row).
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem *> items = visibleItems();
    const QRectF bounds = QRectF(rect).marginsRemoved(contentsMargins());
    // QRectF: the right edge is left + width, not QRect's inclusive right().
    const QList<QRectF> rects = place(idealSizes(items), m_spacing, bounds);
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setGeometry(rects.at(i).toRect());
}
