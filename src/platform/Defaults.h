#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

// The user-defaults store: one JSON object in $XDG_CONFIG_HOME/VORezara/defaults.json (0600).
// Keys are plain strings and may hold "/" and ":" (for example "allow:" + a folder path), which
// is why this is not QSettings. Reads and writes are safe from any thread; saving is debounced
// and done off the GUI thread, always as a whole atomic file.
class Defaults : public QObject
{
    Q_OBJECT
public:
    static Defaults *shared();

    // Defaults apply to keys that hold no stored value; registering again merges.
    void registerDefaults(const QJsonObject &defaults);

    QJsonValue value(const QString &key) const;
    bool contains(const QString &key) const; // a stored value, not a registered default
    QStringList keys() const;

    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 intValue(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0.0) const;
    QString stringValue(const QString &key, const QString &fallback = QString()) const;
    QStringList stringList(const QString &key) const;
    QJsonObject objectValue(const QString &key) const;

    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // Writes pending changes now and waits for the write to finish (quit, tests).
    void sync();

    QString filePath() const;
    // Drops everything in memory and reads the file at the current path again (tests).
    void reload();

    static constexpr int SaveDelayMs = 300;
    static constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

signals:
    void changed(const QString &key);

private:
    Defaults();
    void load();
    void scheduleSave();
    void saveNow();

    mutable QMutex m_mutex;
    QJsonObject m_values;
    QJsonObject m_defaults;
    quint64 m_revision = 0;
    quint64 m_savedRevision = 0;
    QTimer m_timer;
    QThreadPool m_writer; // one thread, so writes land in order
};
