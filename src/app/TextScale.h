#pragma once

#include <QList>
#include <QString>

#include <optional>

// The application-wide text size.
enum class TextScale { Small, Normal, Large };

namespace TextScales {

inline constexpr char StoredKey[] = "textScale";

QList<TextScale> all();
QString rawValue(TextScale scale); // "small", "normal", "large"
std::optional<TextScale> fromRaw(const QString &raw);

QString label(TextScale scale);         // "小さめ", "普通", "大きい"
QString detail(TextScale scale);        // the one-line explanation beside the label
double factor(TextScale scale);         // 1, 1.28, 1.5: multiplies every scaled font size
double monospacedSize(TextScale scale); // 12.5, 15, 17.5 points: code and terminals

// Read afresh on every call; anything but "normal" or "large" is small.
TextScale current();
// Whether the user has ever chosen a size (a string is stored, not merely a registered default).
bool isChosen();
// A font size given at the small scale, scaled to the current size.
double scaled(double base);
// Fixed layout widths tied to text grow by 1.25 at normal and large.
double widthFactor();

// Stores the size (also when it is already in force) and tells every view to rebuild.
void choose(TextScale scale);

} // namespace TextScales
