#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

// Feeds the fields of a record into one hash in order; an absent optional and a present one
// get different markers, so (absent, "x") and ("x", absent) hash apart.
class ModelHash
{
public:
    explicit ModelHash(size_t seed)
        : m_value(seed)
    {
    }

    template <typename T> void add(const T &value) { m_value = qHashMulti(m_value, value); }
    void add(const QDateTime &value) { add(value.toMSecsSinceEpoch()); }

    template <typename T> void add(const std::optional<T> &value)
    {
        add(value.has_value());
        if (value)
            add(*value);
    }

    size_t value() const { return m_value; }

private:
    size_t m_value;
};
