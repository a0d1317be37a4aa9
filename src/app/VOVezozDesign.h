#pragma once

#include "app/DynamicColor.h"

#include <QFont>
#include <QStringList>
#include <QUrl>

// The design kit's colours and fonts: a green accent on a near-black or white ground.
// Sizes are in points, and a point is one device-independent pixel, as in every layout here.
namespace VOVezozDesign {

// Dark value first (the general palette's factory takes light first).
DynamicColor dynamic(const QColor &dark, const QColor &light);

const DynamicColor &accent();
const DynamicColor &background();
const DynamicColor &surface(); // a translucent wash of the primary colour, not an opaque fill
const DynamicColor &primary();
const DynamicColor &muted();
const DynamicColor &divider();

QUrl website();
QString websiteDomain();
QString slogan();

// Family lists with a Japanese face first, so kana and kanji never fall back to boxes and
// Han characters take their Japanese forms.
QStringList fontFamilies();
QStringList monospaceFamilies();

// A font of the given size in points, not scaled.
QFont font(double points, QFont::Weight weight = QFont::Normal);
// A font given at the small text scale, scaled to the current one.
QFont scaledFont(double basePoints, QFont::Weight weight = QFont::Normal);
QFont monospaceFont(double points);
// The size of a font in points (device-independent pixels).
double points(const QFont &font);

// The base size of standard widgets, scaled like every other text.
inline constexpr double BaseFontPoints = 13.0;
// Sets the application font (families and scaled base size) and keeps it following the text
// scale, so every standard widget re-fonts when the size changes.
void installApplicationFont();

} // namespace VOVezozDesign
