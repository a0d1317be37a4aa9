/*
 * Converts one changed file to a JSON object and back: path, kind as a lowercase word, and added
 * and removed counts. kindFromRaw inverts rawValue by trying each kind in turn.
 */
#include "git/GitChange.h"

#include "platform/Json.h"

QString GitChange::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Added:
        return QStringLiteral("added");
    case Kind::Modified:
        return QStringLiteral("modified");
    case Kind::Deleted:
        return QStringLiteral("deleted");
    }
    return {};
}

std::optional<GitChange::Kind> GitChange::kindFromRaw(const QString &raw)
{
    // Reuses rawValue, so every string rawValue produces parses back to its kind.
    for (Kind kind : {Kind::Added, Kind::Modified, Kind::Deleted}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QJsonObject GitChange::toJson() const
{
    return {{QStringLiteral("path"), path},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("added"), added},
        {QStringLiteral("removed"), removed}};
}

std::optional<GitChange> GitChange::fromJson(const QJsonValue &value)
{
    Json::Reader r(value);
    GitChange change;
    change.path = r.string(QStringLiteral("path"));
    const auto kind = kindFromRaw(r.string(QStringLiteral("kind")));
    change.added = r.integer(QStringLiteral("added"));
    change.removed = r.integer(QStringLiteral("removed"));
    // All four fields are read before the check; a reader failure or an unknown kind such as
    // "renamed" rejects the whole entry.
    if (!r.ok() || !kind)
        return std::nullopt;
    change.kind = *kind;
    return change;
}
