#pragma once

#include "app/AppAppearanceMode.h"
#include "app/DynamicColor.h"

#include <QPalette>

class QWidget;

// Applying the appearance to the running application (the mode itself is model code).
namespace Appearance {

// The widget property that pins a view and its children to one appearance.
inline constexpr char ForcedProperty[] = "vorezaraAppearance";

// Sets the application palette: ours for dark and light, the desktop's own for system. Every
// widget, the terminals included, then receives a palette-change event (posted) and redraws.
void apply(AppAppearanceMode mode);
// The mode last applied; before the first apply, the current setting.
AppAppearanceMode applied();

// The desktop's preference. Qt 6.4 reports no colour scheme, so this reads the lightness of
// the desktop palette's window colour; newer Qt answers from its style hints first.
ColorScheme systemScheme();
// The appearance the application draws in now.
ColorScheme effectiveScheme();
// The appearance a widget draws in: the nearest forced one up its parents, else the
// application's. A forced value other than "light" or "dark" counts as dark.
ColorScheme schemeOf(const QWidget *widget);
// Pins a view (and what it holds) to one appearance inside an application of the other.
void force(QWidget *widget, ColorScheme scheme);

// The palette standard widgets draw with in one appearance, built from our colours.
QPalette widgetPalette(ColorScheme scheme);

} // namespace Appearance
