/*
 * Loads and saves a string-to-string map as one JSON object in the defaults store.
 */
#include "agents/session/StringDictionary.h"

#include "platform/Defaults.h"

#include <QJsonObject>

namespace StringDictionary {

QHash<QString, QString> load(const QString &key)
{
    QHash<QString, QString> values;
    const QJsonValue stored = Defaults::shared()->value(key);
    if (!stored.isObject())
        return values;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One non-string value discards the whole object, not just that entry, so callers get
        // either every stored pair or none.
        if (!it.value().isString())
            return {};
        values.insert(it.key(), it.value().toString());
    }
    return values;
}

void save(const QString &key, const QHash<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    Defaults::shared()->setValue(key, object);
}

} // namespace StringDictionary
