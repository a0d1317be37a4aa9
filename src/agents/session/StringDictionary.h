#pragma once

#include <QHash>
#include <QString>

// A dictionary of strings stored as one value of the user-defaults store.
namespace StringDictionary {

// Empty when the value is missing, not an object, or holds anything but strings.
QHash<QString, QString> load(const QString &key);
void save(const QString &key, const QHash<QString, QString> &values);

} // namespace StringDictionary
