#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The GitHub issue an issue tab shows.
struct IssueTarget
{
    QString root; // the project folder
    qint64 number = 0;
    std::optional<QString> repo; // owner/name, when known

    bool operator==(const IssueTarget &) const = default;
};

inline size_t qHash(const IssueTarget &t, size_t seed = 0)
{
    return qHashMulti(seed, t.root, t.number, t.repo.has_value(), t.repo.value_or(QString()));
}
