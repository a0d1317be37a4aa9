/*
 * Holds stored values and registered defaults as JSON objects under one mutex. Each change bumps a
 * revision and restarts a single-shot timer on the object's thread. When the timer fires, saveNow
 * copies the values if the revision has moved past the last saved one and hands the copy to a
 * one-thread pool, which writes the file atomically. sync forces that save and waits for it, and
 * reload goes through sync before re-reading, so no queued write lands after the read.
 */
#include "platform/Defaults.h"

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent>

Defaults *Defaults::shared()
{
    static Defaults *instance = new Defaults;
    return instance;
}

Defaults::Defaults()
{
    m_writer.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(SaveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &Defaults::saveNow);
    // Sets the object's thread to the application's, so scheduleSave and sync compare against that
    // thread even when shared() first runs on another one.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    load();
}

QString Defaults::filePath() const
{
    return Paths::config() + QStringLiteral("/defaults.json");
}

void Defaults::load()
{
    const QString path = filePath();
    QJsonObject values;
    if (QFileInfo::exists(path)) {
        const Result<QByteArray> bytes = Files::readBounded(path, MaxFileBytes);
        const auto object = bytes ? Json::parseObject(*bytes) : std::nullopt;
        // A file that cannot be read, or that is not a JSON object, is moved aside and the store
        // starts empty; a missing file also starts empty.
        if (object)
            values = *object;
        else
            Files::moveAside(path); // keep what we could not read; start empty
    }
    QMutexLocker lock(&m_mutex);
    m_values = values;
    // Marking the loaded state as saved keeps a load from triggering a write.
    m_savedRevision = m_revision;
}

void Defaults::reload()
{
    // Flushes pending changes first, so the file read next holds them and no delayed write
    // replaces it afterwards.
    sync();
    m_timer.stop();
    {
        QMutexLocker lock(&m_mutex);
        m_values = {};
        // Registered defaults are dropped too and must be registered again after a reload.
        m_defaults = {};
    }
    load();
}

void Defaults::registerDefaults(const QJsonObject &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QJsonValue Defaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    // With no stored value and no default the result is an undefined QJsonValue, which every typed
    // getter turns into its fallback.
    return m_defaults.value(key);
}

bool Defaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QStringList Defaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

bool Defaults::boolValue(const QString &key, bool fallback) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? v.toBool() : fallback;
}

qint64 Defaults::intValue(const QString &key, qint64 fallback) const
{
    const QJsonValue v = value(key);
    // Any JSON number counts and is truncated toward zero: 2.9 reads as 2.
    return v.isDouble() ? qint64(v.toDouble()) : fallback;
}

double Defaults::doubleValue(const QString &key, double fallback) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? v.toDouble() : fallback;
}

QString Defaults::stringValue(const QString &key, const QString &fallback) const
{
    const QJsonValue v = value(key);
    return v.isString() ? v.toString() : fallback;
}

QStringList Defaults::stringList(const QString &key) const
{
    QStringList list;
    const QJsonValue v = value(key);
    if (!v.isArray())
        return list;
    // Items that are not strings are skipped rather than failing: ["a", 1, "b"] reads as a, b.
    for (const QJsonValue &item : v.toArray()) {
        if (item.isString())
            list.append(item.toString());
    }
    return list;
}

QJsonObject Defaults::objectValue(const QString &key) const
{
    return value(key).toObject();
}

void Defaults::setValue(const QString &key, const QJsonValue &value)
{
    // Null or undefined means remove, so a key never holds JSON null.
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    QJsonValue current;
    {
        QMutexLocker lock(&m_mutex);
        current = m_values.value(key); // a shared copy; comparing a large value happens unlocked
    }
    // An equal value neither bumps the revision nor emits changed.
    if (current == value)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
        ++m_revision;
    }
    scheduleSave();
    emit changed(key);
}

void Defaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        ++m_revision;
    }
    scheduleSave();
    emit changed(key);
}

void Defaults::scheduleSave()
{
    // A timer may only be started from its own thread, so other threads queue the start.
    if (QThread::currentThread() == thread())
        m_timer.start();
    else
        QMetaObject::invokeMethod(this, [this] { m_timer.start(); }, Qt::QueuedConnection);
}

void Defaults::saveNow()
{
    QJsonObject snapshot;
    quint64 revision;
    {
        QMutexLocker lock(&m_mutex);
        // Nothing has changed since the last copy handed to the writer, so there is nothing to
        // write.
        if (m_revision == m_savedRevision)
            return;
        snapshot = m_values; // implicitly shared: the copy is cheap, encoding happens off-thread
        revision = m_revision;
        // The revision is marked saved when the copy is handed to the writer, not when the write
        // ends.
        m_savedRevision = revision;
    }
    const QString path = filePath();
    m_writer.start([snapshot, path] {
        // A failure to make the folder or to write the file ends the task quietly; the next change
        // writes the whole object again.
        if (!Paths::makePrivateDir(QFileInfo(path).absolutePath()))
            return;
        Files::writeAtomically(path, Json::compact(snapshot));
    });
}

void Defaults::sync()
{
    // Stopping the pending timer avoids a second save of the same revision; off its thread the
    // timer is left running, and saveNow's revision check makes its later firing a no-op.
    if (QThread::currentThread() == thread())
        m_timer.stop();
    saveNow();
    // Waits for every queued write, which land in order because the pool has one thread.
    m_writer.waitForDone();
}
