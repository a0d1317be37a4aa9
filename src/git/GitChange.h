#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

// One changed file between two trees; stored inside the chat file's change sets.
struct GitChange
{
    enum class Kind { Added, Modified, Deleted };

    QString path; // relative to the top of the repository (the project folder)
    Kind kind = Kind::Modified;
    qint64 added = 0;
    qint64 removed = 0;

    bool operator==(const GitChange &) const = default;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString &raw);
    QJsonObject toJson() const;
    static std::optional<GitChange> fromJson(const QJsonValue &value);
};

inline size_t qHash(const GitChange &c, size_t seed = 0)
{
    return qHashMulti(seed, c.path, int(c.kind), c.added, c.removed);
}
