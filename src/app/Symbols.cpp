/*
 * Builds each named symbol as a filled outline in a unit square and paints it scaled into a
 * rectangle. stroked turns lines into fill areas with round caps and joins, and united merges the
 * pieces, so one brush fill with no pen draws the whole symbol. A lookup table maps each name to a
 * builder. path runs the builder on every call, and paint maps the result onto the largest square
 * centred in the target rectangle.
 */
#include "app/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>

#include <functional>

namespace {

// A fraction of the square's side: at 8 points a line is about 0.68 points wide.
constexpr qreal Line = 0.085; // stroke width in the unit square

QPainterPath stroked(const QPainterPath &outline, qreal width = Line)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // simplified turns the stroke into one outline without self-overlap.
    return stroker.createStroke(outline).simplified();
}

QPainterPath roundedRect(const QRectF &r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

QPainterPath segment(QPointF a, QPointF b)
{
    QPainterPath p(a);
    p.lineTo(b);
    return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    bool first = true;
    for (const QPointF &pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    return p;
}

// Flips across the vertical centre line, x becoming 1 - x: a point at 0.38 lands at 0.62.
QPainterPath mirrored(const QPainterPath &p)
{
    QTransform t;
    t.translate(1, 0);
    t.scale(-1, 1);
    return t.map(p);
}

// Shared window outline for the sidebar and half-inset symbols, 0.84 wide and 0.6 high.
const QRectF Frame(0.08, 0.2, 0.84, 0.6);

QPainterPath sidebarLeft()
{
    QPainterPath p = stroked(roundedRect(Frame, 0.1));
    p = p.united(stroked(segment({0.38, 0.2}, {0.38, 0.8})));
    p = p.united(stroked(segment({0.18, 0.34}, {0.27, 0.34}), Line * 0.8));
    p = p.united(stroked(segment({0.18, 0.46}, {0.27, 0.46}), Line * 0.8));
    return p;
}

QPainterPath halfInset()
{
    QPainterPath p = stroked(roundedRect(Frame, 0.1));
    // The inner rectangle is added as a filled shape, not stroked, so that half reads as solid.
    p.addRoundedRect(QRectF(0.17, 0.29, 0.31, 0.42), 0.04, 0.04);
    return p.simplified();
}

QPainterPath arrowUpRight()
{
    QPainterPath p = stroked(segment({0.26, 0.74}, {0.72, 0.28}));
    // The head is an open corner from (0.34, 0.26) through (0.74, 0.26) to (0.74, 0.66), meeting
    // the shaft's top end near (0.72, 0.28).
    return p.united(stroked(polyline({{0.34, 0.26}, {0.74, 0.26}, {0.74, 0.66}})));
}

QPainterPath branch()
{
    QPainterPath p = stroked(segment({0.32, 0.86}, {0.32, 0.2}));
    QPainterPath curve({0.32, 0.62});
    curve.cubicTo({0.32, 0.45}, {0.68, 0.45}, {0.68, 0.2});
    p = p.united(stroked(curve));
    p = p.united(stroked(polyline({{0.2, 0.3}, {0.32, 0.16}, {0.44, 0.3}})));
    return p.united(stroked(polyline({{0.56, 0.3}, {0.68, 0.16}, {0.8, 0.3}})));
}

QPainterPath folderPlus()
{
    QPainterPath folder({0.08, 0.3});
    folder.lineTo(0.08, 0.78);
    folder.lineTo(0.62, 0.78);
    // moveTo starts a second open subpath, so the folder's left and bottom edges and its tab are
    // stroked without closing them.
    folder.moveTo(0.08, 0.3);
    folder.lineTo(0.1, 0.22);
    folder.lineTo(0.34, 0.22);
    folder.lineTo(0.4, 0.3);
    folder.lineTo(0.86, 0.3);
    folder.lineTo(0.86, 0.52);
    // The right edge stops at 0.52, leaving room for the plus badge centred at (0.79, 0.76).
    QPainterPath p = stroked(folder);
    p = p.united(stroked(segment({0.79, 0.6}, {0.79, 0.92})));
    return p.united(stroked(segment({0.63, 0.76}, {0.95, 0.76})));
}

QPainterPath checkCircle()
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
    const QPainterPath check = stroked(polyline({{0.3, 0.52}, {0.44, 0.66}, {0.7, 0.36}}), 0.1);
    // The check is cut out of the filled disc, so whatever lies beneath shows through it.
    return disc.subtracted(check);
}

QPainterPath cross()
{
    return stroked(segment({0.24, 0.24}, {0.76, 0.76}))
        .united(stroked(segment({0.76, 0.24}, {0.24, 0.76})));
}

QPainterPath plus()
{
    return stroked(segment({0.5, 0.18}, {0.5, 0.82}))
        .united(stroked(segment({0.18, 0.5}, {0.82, 0.5})));
}

QPainterPath magnifier()
{
    QPainterPath ring;
    ring.addEllipse(QRectF(0.14, 0.14, 0.5, 0.5));
    // The handle is 1.2 times the ring's line width.
    return stroked(ring).united(stroked(segment({0.57, 0.57}, {0.86, 0.86}), Line * 1.2));
}

const QHash<QString, std::function<QPainterPath()>> &table()
{
    // Built once on first call. Entries hold builders, not paths, so each lookup builds a fresh
    // path.
    static const QHash<QString, std::function<QPainterPath()>> t = {
        {QStringLiteral("sidebar.left"), sidebarLeft},
        {QStringLiteral("sidebar.right"), [] { return mirrored(sidebarLeft()); }},
        {QStringLiteral("rectangle.lefthalf.inset.filled"), halfInset},
        {QStringLiteral("rectangle.righthalf.inset.filled"), [] { return mirrored(halfInset()); }},
        {QStringLiteral("arrow.up.right"), arrowUpRight},
        {QStringLiteral("arrow.triangle.branch"), branch},
        {QStringLiteral("folder.badge.plus"), folderPlus},
        {QStringLiteral("checkmark.circle.fill"), checkCircle},
        {QStringLiteral("xmark"), cross},
        {QStringLiteral("plus"), plus},
        {QStringLiteral("chevron.right"),
            [] {
                return stroked(polyline({{0.38, 0.2}, {0.66, 0.5}, {0.38, 0.8}}));
            }},
        {QStringLiteral("chevron.down"),
            [] {
                return stroked(polyline({{0.2, 0.38}, {0.5, 0.66}, {0.8, 0.38}}));
            }},
        {QStringLiteral("magnifyingglass"), magnifier},
    };
    return t;
}

} // namespace

namespace Symbols {

bool has(const QString &name)
{
    return table().contains(name);
}

QPainterPath path(const QString &name)
{
    const auto it = table().constFind(name);
    // An unknown name gives an empty path, which paint treats as nothing to draw.
    return it == table().constEnd() ? QPainterPath() : (*it)();
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const QPainterPath unit = path(name);
    if (unit.isEmpty())
        return;
    // Example: a 20 by 10 rectangle at (0, 0) gives side 10, a shift to (5, 0) and a scale of 10,
    // so the symbol fills x from 5 to 15.
    const qreal side = qMin(rect.width(), rect.height());
    QTransform t;
    t.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    t.scale(side, side);
    // The painter's state is saved and restored, so the caller's pen, brush and hints are left as
    // they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(t.map(unit));
    painter.restore();
}

} // namespace Symbols
