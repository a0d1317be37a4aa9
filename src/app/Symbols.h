#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// The few symbol images the views name ("sidebar.left", "arrow.up.right", ...), drawn as
// vector paths so they stay sharp at every text size and take any colour.
namespace Symbols {

bool has(const QString &name);
// The symbol's outline in a unit square (0..1 both ways); empty for an unknown name.
QPainterPath path(const QString &name);
// Fills the symbol, square and centred, into the rectangle. An unknown name draws nothing.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);

} // namespace Symbols
