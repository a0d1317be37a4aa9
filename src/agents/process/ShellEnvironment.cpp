#include "agents/process/ShellEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

// Interim: the program's own environment with the PATH repairs. The login-shell capture
// replaces load().
namespace ShellEnvironment {

namespace {

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QMap<QString, QString>> &cache()
{
    static std::optional<QMap<QString, QString>> map;
    return map;
}

std::optional<QMap<QString, QString>> &injected()
{
    static std::optional<QMap<QString, QString>> map;
    return map;
}

QMap<QString, QString> load()
{
    QMap<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        map.insert(key, env.value(key));
    if (!map.contains(QStringLiteral("TERM")))
        map.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    if (!map.contains(QStringLiteral("LANG")))
        map.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    return map;
}

} // namespace

QMap<QString, QString> values()
{
    QMutexLocker locker(&lock());
    if (injected())
        return *injected();
    if (!cache())
        cache() = load();
    return *cache();
}

QProcessEnvironment processEnvironment()
{
    QProcessEnvironment env;
    const auto map = values();
    for (auto it = map.begin(); it != map.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

std::optional<QString> find(const QString &name)
{
    const QStringList dirs = values().value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QFileInfo info(dir + u'/' + name);
        if (info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return std::nullopt;
}

void warmUp()
{
    QThreadPool::globalInstance()->start([] { values(); });
}

void setForTesting(const std::optional<QMap<QString, QString>> &environment)
{
    QMutexLocker locker(&lock());
    injected() = environment;
}

} // namespace ShellEnvironment
