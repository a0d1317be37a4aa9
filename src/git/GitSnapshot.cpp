#include "git/GitSnapshot.h"

// Interim: no snapshots until the git runners are in place.
std::optional<QString> GitSnapshot::snapshot(const QString &)
{
    return std::nullopt;
}

QList<GitSnapshot::Change> GitSnapshot::changes(const QString &, const QString &, const QString &)
{
    return {};
}

Result<void> GitSnapshot::restore(const QString &, const QString &, const QString &)
{
    return Error(QStringLiteral("git を実行できませんでした"));
}
