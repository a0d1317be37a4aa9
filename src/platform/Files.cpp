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
    if (access == Access::Private
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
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
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return Error(QStringLiteral("ファイルが大きすぎます"));
    return bytes;
}

QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString target = path + QStringLiteral(".unreadable-") + stamp;
    return QFile::rename(path, target) ? target : QString();
}

} // namespace Files
