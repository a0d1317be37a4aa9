#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>

// The product's pixel emblem: 46 rows of 80 cells, row 0 at the top, column 0 at the left.
namespace BrandPixels {

inline constexpr int Rows = 46;
inline constexpr int Columns = 80;

const QList<QList<bool>> &cells();
// The emblem drawn with square cells of the given side in one colour on transparency
// (the window icon, the busy animation's still frame).
QImage image(int cellSide, const QColor &color);
// The application's icon: the emblem in the accent on the dark ground, 256 pixels square
// (the window icon and the desktop entry's icon).
QString appIconPath();
QIcon appIcon();

} // namespace BrandPixels
