#pragma once

#include "app/DynamicColor.h"

// The general colours views draw with, each with a light and a dark value. The design kit's
// own colours are VOVezozDesign.
namespace Palette {

// Light value first (the design kit's factory takes dark first).
DynamicColor dynamic(const QColor &light, const QColor &dark);

const DynamicColor &background();
const DynamicColor &text();
const DynamicColor &strongText();
const DynamicColor &muted();
const DynamicColor &faint();
const DynamicColor &accent();
const DynamicColor &unread();
const DynamicColor &highlight();
const DynamicColor &selection();
const DynamicColor &link();
const DynamicColor &line();
const DynamicColor &tint();
const DynamicColor &codeBackground();
const DynamicColor &inlineCode();
const DynamicColor &raised();
const DynamicColor &popup();
const DynamicColor &added();
const DynamicColor &modified();
const DynamicColor &removed();

} // namespace Palette
