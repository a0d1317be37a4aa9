#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace Files {

enum class Access { Shared, Private };

// Writes the whole file in one step (temporary file and rename): a reader never sees half a
// file and a failed write leaves the old one whole. Private files get 0600 before they appear.
Result<void> writeAtomically(
    const QString &path, const QByteArray &bytes, Access access = Access::Private);

// Reads at most maxBytes; a larger file is an error rather than a silent cut.
Result<QByteArray> readBounded(const QString &path, qint64 maxBytes);

// Moves an undecodable file out of the way as "<path>.unreadable-<time>", so that the next
// save cannot destroy what the user may still want back. Returns the new path, or empty.
QString moveAside(const QString &path);

} // namespace Files
