#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// One row of the model picker; an absent id stands for the tool's own default model.
struct AgentModel
{
    std::optional<QString> id;
    QString label;

    bool operator==(const AgentModel &) const = default;
};

inline size_t qHash(const AgentModel &model, size_t seed = 0)
{
    return qHashMulti(seed, model.id.has_value(), model.id.value_or(QString()), model.label);
}
