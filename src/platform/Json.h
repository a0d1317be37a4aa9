#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The stored JSON's encoding rules: dates as seconds since 2001-01-01 UTC, identifiers as
// upper-case UUID strings (read in any case), absent optionals left out and null read as absent,
// unknown members ignored, cases with a payload as an object with exactly one known member.
namespace Json {

QString uuidString(const QUuid &id);
std::optional<QUuid> parseUuid(const QString &text);

double dateValue(const QDateTime &date);
QDateTime dateFromValue(double secondsSince2001);

// Exactly one of `cases` among the members of `object` (other members do not count).
// Returns that case's name, or nothing when none or several are present.
std::optional<QString> singleCase(const QJsonObject &object, const QStringList &cases);

// Parses bytes that must hold a JSON array or object; nothing on any parse error or other type.
std::optional<QJsonArray> parseArray(const QByteArray &bytes);
std::optional<QJsonObject> parseObject(const QByteArray &bytes);

QByteArray compact(const QJsonArray &array);
QByteArray compact(const QJsonObject &object);

// Strict reading of one object: every getter records a failure when a required member is
// missing or null, or a member has the wrong type; optional getters treat missing and null
// as absent. Check ok() once at the end.
class Reader
{
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {
    }
    explicit Reader(const QJsonValue &value);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const;

    QString string(const QString &key);
    std::optional<QString> optString(const QString &key);
    bool boolean(const QString &key);
    std::optional<bool> optBool(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optInteger(const QString &key);
    double number(const QString &key);
    std::optional<double> optNumber(const QString &key);
    QUuid uuid(const QString &key);
    std::optional<QUuid> optUuid(const QString &key);
    std::optional<QDateTime> optDate(const QString &key);
    QJsonObject object(const QString &key);
    QJsonArray array(const QString &key);
    std::optional<QJsonArray> optArray(const QString &key);
    QStringList stringList(const QString &key);
    std::optional<QStringList> optStringList(const QString &key);

private:
    QJsonValue present(const QString &key) const; // Undefined for missing or null.
    QJsonObject m_object;
    bool m_ok = true;
};

// Writers that leave out absent optionals.
inline void put(QJsonObject &o, const QString &key, const std::optional<QString> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, const QString &key, const std::optional<bool> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, const QString &key, const std::optional<qint64> &v)
{
    if (v)
        o.insert(key, *v);
}
inline void put(QJsonObject &o, const QString &key, const std::optional<QUuid> &v)
{
    if (v)
        o.insert(key, uuidString(*v));
}
inline void put(QJsonObject &o, const QString &key, const std::optional<QDateTime> &v)
{
    if (v)
        o.insert(key, dateValue(*v));
}

} // namespace Json
