/*
 * Resolves the per-user data, cache, config and runtime folders from XDG environment variables,
 * falling back to fixed folders below the home directory. Each of the first three gets a
 * "VORezara" subfolder appended. The runtime folder is taken from XDG_RUNTIME_DIR only when it
 * passes ownership and permission checks; otherwise a per-user folder under the temp path is used
 * and made owner-only.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// For example, with XDG_CACHE_HOME unset and HOME=/home/u, this gives /home/u/.cache.
QString xdg(const char *variable, const QString &fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(Paths::home() + u'/' + fallbackBelowHome);
}

} // namespace

namespace Paths {

QString home()
{
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString appSupport()
{
    return xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/VORezara");
}

QString caches()
{
    return xdg("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/VORezara");
}

QString config()
{
    return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/VORezara");
}

QString runtime()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        struct stat st
        {
        };
        const QByteArray native = QFile::encodeName(value);
        // Only a folder of our own that nobody else can enter is safe for sockets.
        if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
            && (st.st_mode & 077) == 0)
            return QDir::cleanPath(value);
    }
    // The user id in the name keeps each user's fallback folder distinct.
    const QString own =
        QDir::tempPath() + QStringLiteral("/vorezara-") + QString::number(::getuid());
    makePrivateDir(own);
    return own;
}

bool makePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat does not follow a symlink, so a link at this path fails the directory check, and a
    // folder owned by another user is rejected before chmod.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return ::chmod(native.constData(), 0700) == 0;
}

bool makePrivateFile(const QString &path)
{
    // Only changes permissions, so the file must already exist.
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace Paths
