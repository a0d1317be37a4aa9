/*
 * Carries either a value or a message saying why a call failed, held in a variant (or, for void,
 * an optional message), so fallible calls return instead of throwing. ok() and operator bool tell
 * which one is held, and error() gives an empty string when the call succeeded.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// A value or a user-readable (Japanese) message. Fallible calls return this instead of throwing.
struct Error
{
    QString message;
    explicit Error(QString m)
        : message(std::move(m))
    {
    }
};

template <typename T> class Result
{
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error.message))
    {
    }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Precondition: ok() must be true, since std::get throws std::bad_variant_access when the
    // message alternative is held.
    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }
    QString error() const { return ok() ? QString() : std::get<1>(m_data); }

private:
    // Index 0 is the value and index 1 the message; ok() depends on that order.
    std::variant<T, QString> m_data;
};

// For operations with no value to hand back.
template <> class Result<void>
{
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error.message))
    {
    }
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_error.value_or(QString()); }

private:
    std::optional<QString> m_error;
};
