#pragma once

#include <QString>

// Pictures of the application's windows, for the documentation and timing runs.
namespace SelfShot {
// Writes every visible window larger than 40 points as "<prefix>-<n>.png", numbered from 0,
// and prints one line for each on standard output.
void save(const QString &prefix);
} // namespace SelfShot
