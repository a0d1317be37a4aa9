#pragma once

#include <QString>

// Counting and cutting text by user-perceived characters, so that a cut never splits an
// emoji, a combining mark or a surrogate pair.
namespace Graphemes {

qsizetype count(const QString &text);
// The last n user-perceived characters (the whole text when shorter).
QString last(const QString &text, qsizetype n);

} // namespace Graphemes
