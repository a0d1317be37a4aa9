/*
 * Converts between JSON and the app's values in three ways. Small helpers and Reader work on
 * QJsonDocument values: Reader pulls typed fields from one object, treats null as absent and
 * routes every wrong type to fail(). Writer emits compact JSON straight into a byte buffer, which
 * it either grows and hands out through take() or flushes to a device; a flag records whether the
 * next value needs a comma. Cursor is a pull parser over raw bytes: callers enter arrays and
 * objects, step with nextElement or nextMember, read scalars or skip() them, and end with
 * finish(). The first error latches and moves to the end, so every later call fails.
 */
#include "platform/Json.h"

#include <QJsonDocument>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Json {

namespace {

    // A function-local static, built on first use; dates are stored as seconds relative to it.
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
    // Upper case without braces, the form parseUuid accepts and Writer::value writes.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    // Only the canonical 8-4-4-4-12 form; QUuid alone also takes braces and other shapes.
    if (text.size() != 36)
        return std::nullopt;
    // Dashes must sit at 8, 13, 18 and 23 and hex digits everywhere else, so a brace or a missing
    // dash rejects the text.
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
    // Seconds as a double, at millisecond precision: a date 1.5 seconds after the reference gives
    // 1.5.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromValue(double secondsSince2001)
{
    // Stored dates come from outside: keep absurd values (and NaN) from overflowing.
    constexpr double limit = 1e13; // about 300,000 years, in seconds
    if (!std::isfinite(secondsSince2001))
        secondsSince2001 = 0;
    // Clamped to about ±1e13 seconds, so the millisecond count, at most 1e16, fits in qint64; NaN
    // and infinities read as the reference date itself.
    secondsSince2001 = std::clamp(secondsSince2001, -limit, limit);
    return referenceDate().addMSecs(qint64(std::llround(secondsSince2001 * 1000.0)));
}

std::optional<QString> singleCase(const QJsonObject &object, const QStringList &cases)
{
    std::optional<QString> found;
    // Returns the one name that is present: with cases {"a","b"}, an object holding only b gives
    // b, while one holding both or neither gives nothing.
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
    // A parse error and a document of the other kind both give nothing.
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

// A value that is not an object reads as an empty object, with m_ok false.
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
    // JSON null counts as absent, so optional getters return nothing for it and required ones
    // fail.
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

QString Reader::string(const QString &key)
{
    const auto v = optString(key);
    if (!v)
        fail();
    // A missing or mistyped key returns an empty string after fail().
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
    // Checked as a double: 3 passes, 3.5 fails, and 1e16 fails because it lies beyond 2^53, above
    // which not every whole number is exact.
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    // Whole numbers only, and only those a double holds exactly.
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d
        || std::fabs(d) > 9007199254740992.0) {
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
    // Infinite values are rejected as well as values that are not numbers.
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
    // A missing key gives nothing without failure; a string that is not a canonical UUID fails.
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
    // Out-of-range seconds are clamped by dateFromValue rather than failing.
    return dateFromValue(*seconds);
}

QJsonObject Reader::object(const QString &key)
{
    const QJsonValue v = present(key);
    // There is no optional form: a missing key fails too, and the result is then an empty object.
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
    // One item that is not a string fails the whole list: ["a", 1] gives nothing.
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

namespace Json {

namespace {

    constexpr char kHex[] = "0123456789abcdef";

    // The streaming writer's buffer, and the most of one text it escapes into that buffer at once.
    constexpr qsizetype kSinkBuffer = 256 * 1024;
    // 16384 units need at most 98310 bytes (six each, plus six), well inside one sink buffer, so a
    // piece never makes the sink buffer grow.
    constexpr qsizetype kPieceUnits = 16 * 1024;

    // QJsonDocument stops at this depth; so do we, which also bounds the recursion of skip().
    constexpr int kMaxDepth = 1024;

    bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The first byte at or after `p` that is a quote, a backslash or not ASCII.
    const char *plainRun(const char *p, const char *end)
    {
        // Word-at-a-time scan: XOR turns each quote or backslash byte into zero, (x - ones) & ~x
        // sets the high bit of a zero byte, and OR with w adds the bytes whose high bit is already
        // set, which are the non-ASCII ones. A set high bit only hands over to the byte loop,
        // which finds the exact position, so a false flag costs speed, not correctness.
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            const quint64 quote = w ^ (ones * '"');
            const quint64 slash = w ^ (ones * '\\');
            const quint64 special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | w;
            if (special & highs)
                break;
            p += 8;
        }
        // Finishes the tail of fewer than eight bytes, and the word in which a flag was set.
        while (p < end && *p != '"' && *p != '\\' && uchar(*p) < 0x80)
            ++p;
        return p;
    }

} // namespace

Writer::Writer(qsizetype expectedBytes)
{
    // Starts at the expected size, at least 64 bytes; room() grows the buffer when it runs out.
    m_out.resize(qMax<qsizetype>(expectedBytes, 64));
    m_cur = m_out.data();
    m_end = m_cur + m_out.size();
}

Writer::Writer(QIODevice *sink)
    : m_sink(sink)
{
    m_out.resize(kSinkBuffer);
    m_cur = m_out.data();
    m_end = m_cur + m_out.size();
}

char *Writer::room(qsizetype bytes)
{
    // Returns a pointer with at least the requested bytes free; callers write there and then set
    // m_cur themselves.
    if (m_end - m_cur >= bytes)
        return m_cur;
    if (m_sink) {
        // With a sink, writing out the buffer first keeps it at its fixed size; it grows only for
        // a single request larger than the whole buffer.
        flush();
        if (m_end - m_cur >= bytes)
            return m_cur;
    }
    const qsizetype used = m_cur - m_out.data();
    // Doubling keeps repeated growth linear overall: with 64 of 64 bytes used, a request for 10
    // grows the buffer to 128.
    m_out.resize(qMax(m_out.size() * 2, used + bytes));
    m_cur = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
    return m_cur;
}

bool Writer::flush()
{
    Q_ASSERT(m_sink);
    const qsizetype used = m_cur - m_out.data();
    // After the first failed or short write, later flushes drop their bytes instead of writing
    // past a gap, and keep returning false.
    if (used > 0 && !m_sinkFailed && m_sink->write(m_out.constData(), used) != used)
        m_sinkFailed = true;
    m_cur = m_out.data();
    return !m_sinkFailed;
}

void Writer::separate()
{
    // The comma goes before every value except the first in its container and the value that
    // follows a key.
    if (!m_first)
        put(',');
    m_first = false;
}

void Writer::beginArray()
{
    separate();
    put('[');
    // The first element of the new container needs no comma.
    m_first = true;
}

void Writer::endArray()
{
    put(']');
    // A sibling after this container needs a comma.
    m_first = false;
}

void Writer::beginObject()
{
    separate();
    put('{');
    m_first = true;
}

void Writer::endObject()
{
    put('}');
    m_first = false;
}

void Writer::key(QLatin1StringView name)
{
    separate();
    // Names are written without escaping, so they must hold no quote, backslash or control
    // character.
    char *out = room(name.size() + 3);
    *out++ = '"';
    std::memcpy(out, name.data(), size_t(name.size()));
    out += name.size();
    *out++ = '"';
    *out++ = ':';
    m_cur = out;
    m_first = true; // the value follows without a comma
}

void Writer::value(QStringView text)
{
    separate();
    put('"');
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src < end) {
        // A piece at a time, so that a long text needs no buffer of its own worst-case size:
        // six bytes a unit (a \u escape); a surrogate pair takes four bytes for two units.
        const char16_t *const stop = src + qMin<qsizetype>(end - src, kPieceUnits);
        // Reserves the worst case for this piece: 100 units need at most 606 bytes.
        char *out = room((stop - src) * 6 + 6);
        while (src < stop) {
#if defined(__SSE2__)
            // Eight plain ASCII units at a time, the bulk of most chats.
            while (stop - src >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
                // The compares are signed 16-bit ones: units at 0x8000 and above are negative, so
                // they fail the greater-than-0x1f test and end the fast path like other non-ASCII
                // units.
                const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1f)),
                    _mm_cmplt_epi16(v, _mm_set1_epi16(0x80)));
                const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')),
                    _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
                // All sixteen mask bits set means all eight units are printable ASCII other than
                // quote and backslash; only then are they packed to bytes and stored as eight
                // bytes.
                if (_mm_movemask_epi8(_mm_andnot_si128(special, printable)) != 0xffff)
                    break;
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
                src += 8;
                out += 8;
            }
            // The fast path may have used up the whole piece.
            if (src == stop)
                break;
#endif
            const char16_t u = *src++;
            if (u < 0x80) {
                if (u >= 0x20 && u != '"' && u != '\\') {
                    *out++ = char(u);
                    continue;
                }
                *out++ = '\\';
                switch (u) {
                case '"':
                    *out++ = '"';
                    break;
                case '\\':
                    *out++ = '\\';
                    break;
                case '\b':
                    *out++ = 'b';
                    break;
                case '\f':
                    *out++ = 'f';
                    break;
                case '\n':
                    *out++ = 'n';
                    break;
                case '\r':
                    *out++ = 'r';
                    break;
                case '\t':
                    *out++ = 't';
                    break;
                default:
                    *out++ = 'u';
                    *out++ = '0';
                    *out++ = '0';
                    *out++ = kHex[u >> 4];
                    *out++ = kHex[u & 0xf];
                }
            } else if (u < 0x800) {
                *out++ = char(0xc0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (!QChar::isSurrogate(u)) {
                *out++ = char(0xe0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isHighSurrogate(u) && src < end && QChar::isLowSurrogate(*src)) {
                // The pair may straddle the end of the piece; the room reserved covers it.
                const char32_t c = QChar::surrogateToUcs4(u, *src++);
                *out++ = char(0xf0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3f));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            } else {
                // A lone surrogate has no UTF-8 form; the escape keeps the text and the file valid.
                *out++ = '\\';
                *out++ = 'u';
                *out++ = kHex[u >> 12];
                *out++ = kHex[(u >> 8) & 0xf];
                *out++ = kHex[(u >> 4) & 0xf];
                *out++ = kHex[u & 0xf];
            }
        }
        // The cursor moves only after each piece, and it must, because room() for the next piece
        // may move the buffer.
        m_cur = out;
    }
    put('"');
}

void Writer::value(qint64 number)
{
    separate();
    // 24 bytes hold any qint64: the longest, the minimum, is 20 characters with its sign.
    char *out = room(24);
    const auto [end, ec] = std::to_chars(out, out + 24, number);
    Q_ASSERT(ec == std::errc());
    m_cur = end;
}

void Writer::value(bool flag)
{
    separate();
    const qsizetype size = flag ? 4 : 5;
    std::memcpy(room(size), flag ? "true" : "false", size_t(size));
    // room() returns m_cur itself, so advancing m_cur after the copy is enough.
    m_cur += size;
}

void Writer::value(const QUuid &id)
{
    separate();
    // The same upper-case form as uuidString, written without escaping because it holds only hex
    // digits and dashes.
    const QByteArray text = id.toByteArray(QUuid::WithoutBraces).toUpper();
    char *out = room(text.size() + 2);
    *out++ = '"';
    std::memcpy(out, text.constData(), size_t(text.size()));
    out += text.size();
    *out++ = '"';
    m_cur = out;
}

QByteArray Writer::take()
{
    Q_ASSERT(!m_sink);
    // Shrinks to the bytes written and leaves the writer with no buffer.
    m_out.resize(m_cur - m_out.data());
    m_cur = m_end = nullptr;
    return std::move(m_out);
}

Cursor::Cursor(QByteArrayView bytes)
    : m_p(bytes.data())
    , m_end(bytes.data() + bytes.size())
{
    // A leading UTF-8 byte order mark is skipped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        m_p += 3;
}

bool Cursor::fail()
{
    m_failed = true;
    // Jumping to the end makes every later read meet the end of input and fail, so callers can
    // check once at finish().
    m_p = m_end;
    return false;
}

void Cursor::skipSpace()
{
    while (m_p < m_end && isSpace(*m_p))
        ++m_p;
}

Cursor::Type Cursor::peek()
{
    skipSpace();
    // At the end of input this reports Number, because readNumber on an empty span fails.
    if (m_p == m_end)
        return Type::Number; // reading it fails
    switch (*m_p) {
    case '"':
        return Type::String;
    case '[':
        return Type::Array;
    case '{':
        return Type::Object;
    case 't':
    case 'f':
        return Type::Bool;
    case 'n':
        return Type::Null;
    default:
        return Type::Number;
    }
}

bool Cursor::enterArray()
{
    // Depth counts open containers and drops when their closing bracket is consumed; going past
    // kMaxDepth fails the input, which bounds the recursion of skip().
    if (peek() != Type::Array || ++m_depth > kMaxDepth)
        return fail();
    ++m_p;
    m_first = true;
    return true;
}

bool Cursor::nextElement()
{
    if (m_failed)
        return false;
    skipSpace();
    if (m_p == m_end)
        return fail();
    // Right after enterArray, anything but ] starts the first element, so [] ends at once.
    if (m_first) {
        m_first = false;
        if (*m_p != ']')
            return true;
    } else if (*m_p == ',') {
        // A comma must be followed by another element, so [1,] fails. Tracing [1,2]: the first
        // call sees 1, the next sees the comma, and the third consumes ] and returns false.
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == ']')
            return fail(); // a trailing comma
        return true;
    } else if (*m_p != ']') {
        // Anything but a comma or ] after an element, as in [1 2], fails.
        return fail();
    }
    ++m_p;
    --m_depth;
    return false;
}

bool Cursor::enterObject()
{
    if (peek() != Type::Object || ++m_depth > kMaxDepth)
        return fail();
    ++m_p;
    m_first = true;
    return true;
}

// Returns the key's index in names, Unknown for a key not listed, or End when the object closes or
// reading failed; on success the cursor stands after the colon, before the value.
int Cursor::nextMember(std::initializer_list<QLatin1StringView> names)
{
    if (m_failed)
        return End;
    skipSpace();
    if (m_p == m_end)
        return fail(), End;
    if (m_first) {
        m_first = false;
        if (*m_p == '}') {
            ++m_p;
            --m_depth;
            return End;
        }
    } else if (*m_p == ',') {
        ++m_p;
        skipSpace();
    } else if (*m_p == '}') {
        ++m_p;
        --m_depth;
        return End;
    } else {
        return fail(), End;
    }
    // Only a quoted key may follow, so a trailing comma, as in {"a":1,}, fails here.
    if (m_p == m_end || *m_p != '"')
        return fail(), End;
    const char *begin = nullptr;
    const char *end = nullptr;
    bool plain = false;
    if (!scanString(begin, end, plain))
        return End;
    int found = Unknown;
    if (plain) {
        const QLatin1StringView name(begin, end - begin);
        for (int i = 0; const QLatin1StringView &candidate : names) {
            if (candidate == name) {
                found = i;
                break;
            }
            ++i;
        }
    } else {
        QString name;
        if (!decodeString(begin, end, name))
            return End;
        for (int i = 0; const QLatin1StringView &candidate : names) {
            if (name == candidate) {
                found = i;
                break;
            }
            ++i;
        }
    }
    skipSpace();
    if (m_p == m_end || *m_p != ':')
        return fail(), End;
    ++m_p;
    return found;
}

// Finds the closing quote of the string at m_p and moves past it; `plain` when the string holds
// only ASCII without escapes, which needs no decoding.
bool Cursor::scanString(const char *&begin, const char *&end, bool &plain)
{
    begin = m_p + 1;
    // plain holds only when the fast scan reaches the closing quote with no escape or non-ASCII
    // byte before it.
    const char *p = plainRun(begin, m_end);
    plain = p < m_end && *p == '"';
    while (p < m_end && *p != '"')
        p += *p == '\\' ? 2 : 1;
    // After a final backslash p may step one past the end; either way the string has no closing
    // quote.
    if (p >= m_end)
        return fail();
    end = p;
    m_p = p + 1;
    return true;
}

bool Cursor::decodeString(const char *begin, const char *end, QString &out)
{
    // Each byte gives at most one unit (four bytes give two, a six-byte escape gives one), so this
    // size is an upper bound that is trimmed at the end.
    out.resize(end - begin); // never more UTF-16 units than bytes
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    char16_t *const start = dst;
    const auto *s = reinterpret_cast<const uchar *>(begin);
    const auto *const e = reinterpret_cast<const uchar *>(end);
    while (s < e) {
        const uchar c = *s;
        if (c < 0x80) {
            if (c != '\\') {
                *dst++ = c;
                ++s;
                continue;
            }
            // A backslash must be followed by a byte.
            if (e - s < 2)
                return fail();
            const uchar escaped = s[1];
            s += 2;
            switch (escaped) {
            case 'b':
                *dst++ = 0x8;
                break;
            case 'f':
                *dst++ = 0xc;
                break;
            case 'n':
                *dst++ = 0xa;
                break;
            case 'r':
                *dst++ = 0xd;
                break;
            case 't':
                *dst++ = 0x9;
                break;
            case 'u': {
                if (e - s < 4)
                    return fail();
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(char(s[i]));
                    if (digit < 0)
                        return fail();
                    unit = char16_t(unit << 4 | digit);
                }
                s += 4;
                *dst++ = unit;
                break;
            }
            default: // '"', '\\', '/' and, as QJsonDocument reads it, any other byte as itself
                *dst++ = escaped;
            }
            continue;
        }
        // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
        char32_t code;
        int more;
        uchar low = 0x80;
        uchar high = 0xbf;
        // Lead bytes C2–DF start two-byte forms, E0–EF three-byte and F0–F4 four-byte ones; C0, C1
        // and F5 and above could only start overlong or too-large forms, and continuation bytes
        // cannot lead.
        if (c >= 0xc2 && c <= 0xdf) {
            code = c & 0x1f;
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            code = c & 0x0f;
            more = 2;
            // E0 needs a second byte of at least A0, which rules out overlong forms, and ED one of
            // at most 9F, which rules out surrogates.
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            code = c & 0x07;
            more = 3;
            // F0 needs a second byte of at least 90 (no overlong form), and F4 one of at most 8F
            // (nothing above U+10FFFF).
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        } else {
            return fail();
        }
        // The lead byte and all of its continuation bytes must lie before the end.
        if (e - s <= more)
            return fail();
        for (int i = 1; i <= more; ++i) {
            const uchar next = s[i];
            if (next < low || next > high)
                return fail();
            // The tighter bounds apply to the first continuation byte only.
            low = 0x80;
            high = 0xbf;
            // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
            code = code << 6 | (next & 0x3f);
        }
        s += more + 1;
        // Characters above U+FFFF become a surrogate pair: F0 9F 98 80 decodes to U+1F600, written
        // as D83D DE00.
        if (code >= 0x10000) {
            *dst++ = QChar::highSurrogate(code);
            *dst++ = QChar::lowSurrogate(code);
        } else {
            *dst++ = char16_t(code);
        }
    }
    // Trims to the units written. For 3000 bytes of three-byte text, 1000 units remain in room for
    // 3000, and the check below squeezes that room since 3000 exceeds 1000 + 500 + 64.
    out.truncate(dst - start);
    // Text in scripts of three bytes a unit would otherwise hold twice the room it needs.
    if (out.capacity() > out.size() + out.size() / 2 + 64)
        out.squeeze();
    return true;
}

bool Cursor::readString(QString &out)
{
    if (peek() != Type::String)
        return fail();
    const char *begin = nullptr;
    const char *end = nullptr;
    bool plain = false;
    if (!scanString(begin, end, plain))
        return false;
    if (plain) {
        // Plain means ASCII without escapes, where Latin-1 and UTF-8 agree.
        out = QString::fromLatin1(begin, end - begin);
        return true;
    }
    return decodeString(begin, end, out);
}

bool Cursor::readNumber(double &out)
{
    skipSpace();
    // The span QJsonDocument takes for a number, converted as it converts it.
    const char *begin = m_p;
    const auto digits = [this] {
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
    };
    // A leading 0 takes no further integer digits, so 012 reads as 0 and leaves 12 behind, which
    // the next read meets as an error.
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (m_p < m_end && *m_p == '0')
        ++m_p;
    else
        digits();
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        digits();
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        if (m_p < m_end && (*m_p == '-' || *m_p == '+'))
            ++m_p;
        digits();
    }
    const QByteArray span = QByteArray::fromRawData(begin, m_p - begin);
    bool ok = false;
    const qlonglong whole = span.toLongLong(&ok);
    if (ok) {
        out = double(whole);
        return true;
    }
    out = span.toDouble(&ok);
    return ok ? true : fail();
}

bool Cursor::literal(const char *word, qsizetype size)
{
    skipSpace();
    // A literal must match in full, so tru fails, and so does nul.
    if (m_end - m_p < size || std::memcmp(m_p, word, size_t(size)) != 0)
        return fail();
    m_p += size;
    return true;
}

bool Cursor::readBool(bool &out)
{
    if (peek() != Type::Bool)
        return fail();
    // peek() saw t or f; the literal check then requires the whole word.
    out = *m_p == 't';
    return out ? literal("true", 4) : literal("false", 5);
}

bool Cursor::readNull()
{
    return literal("null", 4);
}

bool Cursor::skip()
{
    // Validates and discards one value of any type; recursion into containers is bounded by
    // kMaxDepth.
    switch (peek()) {
    case Type::Null:
        return readNull();
    case Type::Bool: {
        bool ignored;
        return readBool(ignored);
    }
    case Type::Number: {
        double ignored;
        return readNumber(ignored);
    }
    case Type::String: {
        const char *begin = nullptr;
        const char *end = nullptr;
        bool plain = false;
        if (!scanString(begin, end, plain))
            return false;
        QString ignored;
        return plain || decodeString(begin, end, ignored); // validates escapes and UTF-8
    }
    case Type::Array:
        if (!enterArray())
            return false;
        while (nextElement()) {
            if (!skip())
                return false;
        }
        // nextElement returns false both at ] and on failure, so the latch decides which one
        // happened.
        return !m_failed;
    case Type::Object:
        if (!enterObject())
            return false;
        // An empty name list makes every key Unknown, so each member's value is skipped.
        while (nextMember({}) != End) {
            if (!skip())
                return false;
        }
        return !m_failed;
    }
    return fail();
}

bool Cursor::finish()
{
    // Only whitespace may follow the top-level value; any other trailing byte fails.
    skipSpace();
    return !m_failed && (m_p == m_end || fail());
}

} // namespace Json
