#pragma once

#include <QList>
#include <QString>

#include <optional>

// The user's choice of appearance. Dark is the default.
enum class AppAppearanceMode { Dark, Light, System };

namespace Appearance {

inline constexpr char StoredKey[] = "appearanceMode";
inline constexpr char EnvironmentVariable[] = "VOREZARA_APPEARANCE";

QList<AppAppearanceMode> allModes(); // dark, light, system: the menu's order
QString rawValue(AppAppearanceMode mode);
std::optional<AppAppearanceMode> modeFromRaw(const QString &raw); // exact, case-sensitive

// VOREZARA_APPEARANCE when it holds a raw value exactly, else the stored setting, else dark.
AppAppearanceMode current();

} // namespace Appearance
