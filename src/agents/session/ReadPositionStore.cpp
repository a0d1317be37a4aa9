/*
 * Holds each chat's read position in memory as the text "uuid|anchor", keyed by the chat's uuid
 * string and read from the defaults store under Key at construction. set changes the map and
 * restarts a single-shot 600 ms timer, so a burst of changes ends in one write of the whole map by
 * saveNow. Calling saveNow directly writes at once and cancels any pending timeout.
 */
#include "agents/session/ReadPositionStore.h"

#include "agents/session/StringDictionary.h"
#include "platform/Json.h"

ReadPositionStore *ReadPositionStore::shared()
{
    // Created on first use and never deleted, so the map and timer live until the process ends.
    static ReadPositionStore *instance = new ReadPositionStore;
    return instance;
}

ReadPositionStore::ReadPositionStore()
{
    m_save.setSingleShot(true);
    m_save.setInterval(600);
    connect(&m_save, &QTimer::timeout, this, &ReadPositionStore::saveNow);
    reload();
}

void ReadPositionStore::reload()
{
    m_save.stop();
    m_marks = StringDictionary::load(Key);
}

QString ReadPositionStore::encode(const Position &position)
{
    // Shortest text that reads back to the same value, always with a fractional digit.
    QString number = QString::number(position.anchor, 'g', QLocale::FloatingPointShortest);
    // Exponent, nan and inf forms are left as they are; 3 becomes "3.0", while 0.25 stays "0.25".
    if (!number.contains(u'.') && !number.contains(u'e') && !number.contains(u'n')
        && !number.contains(u'i'))
        number += QStringLiteral(".0");
    return Json::uuidString(position.item) + u'|' + number;
}

std::optional<ReadPositionStore::Position> ReadPositionStore::decode(const QString &text)
{
    const QStringList pieces = text.split(u'|', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const auto item = Json::parseUuid(pieces.first());
    if (!item)
        return std::nullopt;
    Position position{*item, 0.0};
    // A missing or unparsable anchor leaves 0.0, so a bare "uuid" decodes to the item's top edge.
    if (pieces.size() > 1) {
        bool ok = false;
        const double anchor = pieces.at(1).toDouble(&ok);
        if (ok)
            position.anchor = anchor;
    }
    return position;
}

std::optional<ReadPositionStore::Position> ReadPositionStore::position(const QUuid &chat) const
{
    const auto it = m_marks.constFind(Json::uuidString(chat));
    if (it == m_marks.constEnd())
        return std::nullopt;
    return decode(*it);
}

void ReadPositionStore::set(const std::optional<Position> &position, const QUuid &chat)
{
    const QString key = Json::uuidString(chat);
    const auto current = m_marks.constFind(key);
    if (!position) {
        if (current == m_marks.constEnd())
            return;
        m_marks.remove(key);
    } else {
        const QString encoded = encode(*position);
        // An unchanged value returns before the timer starts, so settling on the same spot again
        // schedules no write.
        if (current != m_marks.constEnd() && *current == encoded)
            return;
        m_marks.insert(key, encoded);
    }
    m_save.start();
}

void ReadPositionStore::saveNow()
{
    m_save.stop();
    StringDictionary::save(Key, m_marks);
}
