/*
 * File input and output with whole-file guarantees: writes go through QSaveFile, so the target is
 * replaced only on commit; reads stop at a byte bound; and unreadable files are renamed out of the
 * way.
 */
#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace Files {

Result<void> writeAtomically(const QString &path, const QByteArray &bytes, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error(file.errorString());
    // Permissions are set on the temporary file before commit, so a private file never exists with
    // wider access.
    if (access == Access::Private
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // cancelWriting discards the temporary file and leaves any old file untouched.
        file.cancelWriting();
        return Error(file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return Error(file.errorString());
    }
    if (!file.commit())
        return Error(file.errorString());
    return {};
}

Result<QByteArray> readBounded(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error(file.errorString());
    // Grow with what is really there: a buffer of maxBytes up front would cost its whole size
    // for every small file.
    QByteArray bytes;
    const qint64 expected = file.size();
    if (expected > maxBytes)
        return Error(QStringLiteral("ファイルが大きすぎます"));
    // The buffer is sized from the reported size; a reported zero, as some special files give,
    // starts at 4096 bytes and grows.
    bytes.reserve(qsizetype(expected > 0 ? expected + 1 : 4096));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0)
            return Error(file.errorString());
        if (n == 0)
            break;
        // Checked again while reading, since a file can grow after size() or hold more than it
        // reports.
        if (bytes.size() + n > maxBytes)
            return Error(QStringLiteral("ファイルが大きすぎます"));
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

QString moveAside(const QString &path)
{
    // Milliseconds in the stamp keep two moves within the same second apart.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString target = path + QStringLiteral(".unreadable-") + stamp;
    return QFile::rename(path, target) ? target : QString();
}

} // namespace Files
