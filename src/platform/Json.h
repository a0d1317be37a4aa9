#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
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

// A member of an outside object that should be text: its value, or the fallback when it is
// missing or of another type (outside streams are read leniently where their format says so).
inline QString textOr(const QJsonObject &object, const QString &key, const QString &fallback = {})
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : fallback;
}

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

// Compact JSON written straight into bytes, for documents too large to build as a QJsonDocument
// first. Output is byte for byte what QJsonDocument's compact form gives for the same values,
// provided keys are written in sorted order (QJsonObject sorts them): strings escaped alike,
// text as UTF-8, a lone UTF-16 surrogate as a \u escape so that the output stays valid UTF-8.
class Writer
{
public:
    // Into memory; `expectedBytes` is reserved once and the buffer grows if the guess was short.
    explicit Writer(qsizetype expectedBytes = 0);
    // Streamed to `sink` through a small buffer that is reused, so that a large document is
    // never held whole (and never lands in freshly mapped pages, which are slow to fault in).
    explicit Writer(QIODevice *sink);

    void beginArray();
    void endArray();
    void beginObject();
    void endObject();
    void key(QLatin1StringView name); // names are plain ASCII, written without escaping
    void value(QStringView text);
    void value(qint64 number);
    void value(bool flag);
    void value(const QUuid &id); // upper case, as uuidString()

    QByteArray take(); // memory only
    bool flush();      // sink only: false when any write to the device failed

private:
    void separate();
    char *room(qsizetype bytes);
    void put(char c) { *room(1) = c, ++m_cur; }

    QByteArray m_out;
    QIODevice *m_sink = nullptr;
    char *m_cur = nullptr;
    char *m_end = nullptr;
    bool m_first = true;
    bool m_sinkFailed = false;
};

// A pull parser over one JSON document with QJsonDocument's grammar (its leniencies included: a
// leading byte order mark, "\x" read as "x", raw control characters in strings, "1." and ".5"),
// so that a document decodes the same either way. Syntax errors are sticky: after one, every
// call returns false or End and failed() is true. Nesting is limited as QJsonDocument limits it.
class Cursor
{
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    static constexpr int End = -2;
    static constexpr int Unknown = -1;

    explicit Cursor(QByteArrayView bytes);

    bool failed() const { return m_failed; }
    // The type of the next value, judged by its first byte; anything unexpected counts as a
    // number and fails when read.
    Type peek();

    bool enterArray();
    // Moves to the next element; false at the closing bracket or on error.
    bool nextElement();
    bool enterObject();
    // Reads the next member's name and colon: the name's index in `names`, Unknown for another
    // name, End at the closing brace or on error. The member's value must be read or skipped next.
    int nextMember(std::initializer_list<QLatin1StringView> names);

    bool readString(QString &out);
    bool readNumber(double &out);
    bool readBool(bool &out);
    bool readNull();
    bool skip();
    // Only whitespace may follow the top-level value.
    bool finish();

private:
    bool fail();
    void skipSpace();
    bool scanString(const char *&begin, const char *&end, bool &plain);
    bool decodeString(const char *begin, const char *end, QString &out);
    bool literal(const char *word, qsizetype size);

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    bool m_first = false; // no element or member read yet in the innermost container
    bool m_failed = false;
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
