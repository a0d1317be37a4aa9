/*
 * Converts appearance modes to and from their raw strings and decides which mode is in force: an
 * exact raw value in the environment variable first, then the stored setting, then dark.
 */
#include "app/AppAppearanceMode.h"

#include "platform/Defaults.h"

namespace Appearance {

QList<AppAppearanceMode> allModes()
{
    return {AppAppearanceMode::Dark, AppAppearanceMode::Light, AppAppearanceMode::System};
}

QString rawValue(AppAppearanceMode mode)
{
    switch (mode) {
    case AppAppearanceMode::Dark:
        return QStringLiteral("dark");
    case AppAppearanceMode::Light:
        return QStringLiteral("light");
    case AppAppearanceMode::System:
        return QStringLiteral("system");
    }
    // Reached only for a value outside the three enumerators; it yields an empty string.
    return {};
}

std::optional<AppAppearanceMode> modeFromRaw(const QString &raw)
{
    for (AppAppearanceMode mode : allModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    // No match, including an empty string or a different letter case.
    return std::nullopt;
}

AppAppearanceMode current()
{
    // An unset variable reads as an empty string, which matches no mode, so the stored setting is
    // consulted.
    if (const auto fromEnv = modeFromRaw(qEnvironmentVariable(EnvironmentVariable)))
        return *fromEnv;
    // Only the strings "light" and "system" change the result; "dark", any other string, a
    // non-string or a missing value all give Dark.
    const QJsonValue stored = Defaults::shared()->value(QLatin1String(StoredKey));
    if (stored.isString()) {
        if (stored.toString() == u"light")
            return AppAppearanceMode::Light;
        if (stored.toString() == u"system")
            return AppAppearanceMode::System;
    }
    return AppAppearanceMode::Dark;
}

} // namespace Appearance
