#pragma once

#include "agents/model/AgentKind.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

// The monochrome picture of each agent tool: 64 by 64 pixels shown at 16 by 16 points, of
// which only the alpha counts (it takes the colour of where it is drawn). Drawn once per kind
// and shared. GUI thread only.
namespace AgentIconImage {

inline constexpr int Pixels = 64;
inline constexpr int Points = 16;

QImage image(AgentKind kind);
// The picture in one colour at a square size in device-independent pixels (menus, tabs).
QPixmap tinted(AgentKind kind, const QColor &color, int side, qreal devicePixelRatio = 1.0);

} // namespace AgentIconImage
