/*
 * Holds every chat's draft in m_texts, keyed by the uuid string, and loads it from
 * StringDictionary under Key at construction. It saves through a single-shot timer 600 ms after
 * the last set(), or at once through saveNow(). m_nonEmpty tracks which drafts hold text other
 * than white space, and nonEmptyChanged fires when that set changes.
 */
#include "agents/session/DraftStore.h"

#include "agents/session/StringDictionary.h"
#include "platform/Json.h"

DraftStore *DraftStore::shared()
{
    static DraftStore *instance = new DraftStore;
    return instance;
}

DraftStore::DraftStore()
{
    m_save.setSingleShot(true);
    m_save.setInterval(600);
    connect(&m_save, &QTimer::timeout, this, &DraftStore::saveNow);
    reload();
}

void DraftStore::reload()
{
    // Stopping a pending save keeps the old in-memory texts from overwriting the value just read.
    m_save.stop();
    m_texts = StringDictionary::load(Key);
    m_nonEmpty.clear();
    for (auto it = m_texts.constBegin(); it != m_texts.constEnd(); ++it) {
        const auto id = Json::parseUuid(it.key());
        // Keys that are not uuids stay in m_texts but never enter m_nonEmpty.
        if (id && !it.value().trimmed().isEmpty())
            m_nonEmpty.insert(*id);
    }
    emit nonEmptyChanged();
}

QString DraftStore::text(const QUuid &chat) const
{
    return m_texts.value(Json::uuidString(chat));
}

void DraftStore::set(const QString &text, const QUuid &chat)
{
    const QString key = Json::uuidString(chat);
    // Empty text drops the key; text of white space only is kept but not counted as filled.
    if (text.isEmpty())
        m_texts.remove(key);
    else
        m_texts.insert(key, text);
    const bool filled = !text.trimmed().isEmpty();
    if (filled != m_nonEmpty.contains(chat)) {
        if (filled)
            m_nonEmpty.insert(chat);
        else
            m_nonEmpty.remove(chat);
        emit nonEmptyChanged();
    }
    // Every keystroke pushes the save back, so a burst of typing is one write.
    m_save.start();
}

void DraftStore::saveNow()
{
    m_save.stop();
    StringDictionary::save(Key, m_texts);
}
