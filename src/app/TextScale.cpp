/*
 * Maps each text size to its stored string, its labels and its font measures, and reads and writes
 * the chosen size in the shared defaults. current() reads the store on every call, so scaled() and
 * widthFactor() follow the last choose() at once. choose() announces each write through
 * textScaleChanged so that listeners re-font.
 */
#include "app/TextScale.h"

#include "platform/AppEvents.h"
#include "platform/Defaults.h"

namespace TextScales {

QList<TextScale> all()
{
    return {TextScale::Small, TextScale::Normal, TextScale::Large};
}

QString rawValue(TextScale scale)
{
    switch (scale) {
    case TextScale::Small:
        return QStringLiteral("small");
    case TextScale::Normal:
        return QStringLiteral("normal");
    case TextScale::Large:
        return QStringLiteral("large");
    }
    return {};
}

std::optional<TextScale> fromRaw(const QString &raw)
{
    // Scans the sizes in the order of all(); an unknown or empty string matches none and gives
    // nullopt.
    for (TextScale scale : all()) {
        if (rawValue(scale) == raw)
            return scale;
    }
    return std::nullopt;
}

QString label(TextScale scale)
{
    switch (scale) {
    case TextScale::Small:
        return QStringLiteral("小さめ");
    case TextScale::Normal:
        return QStringLiteral("普通");
    case TextScale::Large:
        return QStringLiteral("大きい");
    }
    return {};
}

QString detail(TextScale scale)
{
    switch (scale) {
    case TextScale::Small:
        return QStringLiteral("情報をたくさん並べたいとき");
    case TextScale::Normal:
        return QStringLiteral("ふつうの大きさ");
    case TextScale::Large:
        return QStringLiteral("文字を読みやすく");
    }
    return {};
}

// Example: through scaled(), a base of 13 stays 13 at small, becomes 16.64 at normal and 19.5 at
// large.
double factor(TextScale scale)
{
    switch (scale) {
    case TextScale::Small:
        return 1.0;
    case TextScale::Normal:
        return 1.28;
    case TextScale::Large:
        return 1.5;
    }
    return 1.0;
}

double monospacedSize(TextScale scale)
{
    switch (scale) {
    case TextScale::Small:
        return 12.5;
    case TextScale::Normal:
        return 15.0;
    case TextScale::Large:
        return 17.5;
    }
    return 12.5;
}

TextScale current()
{
    const QJsonValue stored = Defaults::shared()->value(QLatin1String(StoredKey));
    // A missing or non-string value reads as the empty string, so it falls through to Small along
    // with any other unknown text.
    const QString raw = stored.isString() ? stored.toString() : QString();
    if (raw == u"normal")
        return TextScale::Normal;
    if (raw == u"large")
        return TextScale::Large;
    return TextScale::Small;
}

bool isChosen()
{
    const QString key = QLatin1String(StoredKey);
    return Defaults::shared()->contains(key) && Defaults::shared()->value(key).isString();
}

double scaled(double base)
{
    return base * factor(current());
}

double widthFactor()
{
    return current() == TextScale::Small ? 1.0 : 1.25;
}

void choose(TextScale scale)
{
    Defaults::shared()->setValue(QLatin1String(StoredKey), rawValue(scale));
    // Posted even when the size did not change: views and terminals re-font either way.
    emit AppEvents::shared()->textScaleChanged();
}

} // namespace TextScales
