#include "platform/Json.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Json {

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString uuidString(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    // Only the canonical 8-4-4-4-12 form; QUuid alone also takes braces and other shapes.
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

double dateValue(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromValue(double secondsSince2001)
{
    // Stored dates come from outside: keep absurd values (and NaN) from overflowing.
    constexpr double limit = 1e13; // about 300,000 years, in seconds
    if (!std::isfinite(secondsSince2001))
        secondsSince2001 = 0;
    secondsSince2001 = std::clamp(secondsSince2001, -limit, limit);
    return referenceDate().addMSecs(qint64(std::llround(secondsSince2001 * 1000.0)));
}

std::optional<QString> singleCase(const QJsonObject &object, const QStringList &cases)
{
    std::optional<QString> found;
    for (const QString &name : cases) {
        if (!object.contains(name))
            continue;
        if (found)
            return std::nullopt;
        found = name;
    }
    return found;
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Reader::Reader(const QJsonValue &value)
    : m_object(value.toObject())
    , m_ok(value.isObject())
{
}

bool Reader::has(const QString &key) const
{
    return !present(key).isUndefined();
}

QJsonValue Reader::present(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

QString Reader::string(const QString &key)
{
    const auto v = optString(key);
    if (!v)
        fail();
    return v.value_or(QString());
}

std::optional<QString> Reader::optString(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString()) {
        fail();
        return std::nullopt;
    }
    return v.toString();
}

bool Reader::boolean(const QString &key)
{
    const auto v = optBool(key);
    if (!v)
        fail();
    return v.value_or(false);
}

std::optional<bool> Reader::optBool(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isBool()) {
        fail();
        return std::nullopt;
    }
    return v.toBool();
}

qint64 Reader::integer(const QString &key)
{
    const auto v = optInteger(key);
    if (!v)
        fail();
    return v.value_or(0);
}

std::optional<qint64> Reader::optInteger(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    // Whole numbers only, and only those a double holds exactly.
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0) {
        fail();
        return std::nullopt;
    }
    return qint64(d);
}

double Reader::number(const QString &key)
{
    const auto v = optNumber(key);
    if (!v)
        fail();
    return v.value_or(0.0);
}

std::optional<double> Reader::optNumber(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        fail();
        return std::nullopt;
    }
    return v.toDouble();
}

QUuid Reader::uuid(const QString &key)
{
    const auto v = optUuid(key);
    if (!v)
        fail();
    return v.value_or(QUuid());
}

std::optional<QUuid> Reader::optUuid(const QString &key)
{
    const auto text = optString(key);
    if (!text)
        return std::nullopt;
    const auto id = parseUuid(*text);
    if (!id)
        fail();
    return id;
}

std::optional<QDateTime> Reader::optDate(const QString &key)
{
    const auto seconds = optNumber(key);
    if (!seconds)
        return std::nullopt;
    return dateFromValue(*seconds);
}

QJsonObject Reader::object(const QString &key)
{
    const QJsonValue v = present(key);
    if (!v.isObject())
        fail();
    return v.toObject();
}

QJsonArray Reader::array(const QString &key)
{
    const auto v = optArray(key);
    if (!v)
        fail();
    return v.value_or(QJsonArray());
}

std::optional<QJsonArray> Reader::optArray(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isArray()) {
        fail();
        return std::nullopt;
    }
    return v.toArray();
}

QStringList Reader::stringList(const QString &key)
{
    const auto v = optStringList(key);
    if (!v)
        fail();
    return v.value_or(QStringList());
}

std::optional<QStringList> Reader::optStringList(const QString &key)
{
    const auto array = optArray(key);
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(array->size());
    for (const QJsonValue &v : *array) {
        if (!v.isString()) {
            fail();
            return std::nullopt;
        }
        list.append(v.toString());
    }
    return list;
}

} // namespace Json
