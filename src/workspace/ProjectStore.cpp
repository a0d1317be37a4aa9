/*
 * Keeps the process-wide project list: loads it from the defaults store with repairs and writes it
 * back after a short delay on a single background thread. Projects whose folder is absent at load
 * are held aside with the project they followed, rechecked on a timer off the GUI thread, and put
 * back in place once the folder exists; saving merges them back in their old order. Before any
 * save overwrites a stored value that needed repairs or could not be read, the raw value goes to a
 * private backup file, and a failed backup stops the save. Remote projects are left out of both
 * loading and storing.
 */
#include "workspace/ProjectStore.h"

#include "agents/catalog/AgentPreferences.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent>

#include <functional>

namespace {

QJsonArray encode(const QList<Project> &projects)
{
    QJsonArray array;
    for (const Project &p : projects)
        array.append(p.toJson());
    return array;
}

// The raw stored value as the bytes a backup file keeps.
QByteArray rawBytes(const QJsonValue &raw)
{
    // Arrays and objects become compact JSON and strings their UTF-8 text; any other value is
    // wrapped in a one-element array so it is still written as JSON.
    if (raw.isArray())
        return Json::compact(raw.toArray());
    if (raw.isObject())
        return Json::compact(raw.toObject());
    if (raw.isString())
        return raw.toString().toUtf8();
    return Json::compact(QJsonArray{raw});
}

// Works on copied ids and paths, so it touches no store state while it runs on a worker thread.
QList<QUuid> existingFolders(const QList<QPair<QUuid, QString>> &folders)
{
    QList<QUuid> found;
    for (const auto &[id, path] : folders) {
        if (QFileInfo::exists(path))
            found.append(id);
    }
    return found;
}

} // namespace

ProjectStore *ProjectStore::shared()
{
    static ProjectStore *instance = new ProjectStore;
    return instance;
}

ProjectStore::ProjectStore(QObject *parent)
    : QObject(parent)
{
    // With a single thread, encodes run one at a time, so an earlier save cannot land after a
    // later one.
    m_encoder.setMaxThreadCount(1);
    // scheduleSave restarts this single-shot timer, so a burst of changes within SaveDelayMs
    // produces one save.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &ProjectStore::saveInBackground);
    m_recheckTimer.setInterval(MissingRecheckMs);
    connect(&m_recheckTimer, &QTimer::timeout, this, &ProjectStore::recheckMissing);
    load();
}

ProjectStore::~ProjectStore()
{
    m_encoder.waitForDone();
}

void ProjectStore::reload()
{
    m_saveTimer.stop();
    m_recheckTimer.stop();
    // Stops pending and running saves before clearing, so an older list is not written after the
    // reload.
    m_encoder.waitForDone();
    // Bumping the generation makes any recheck still running discard its result when it finishes.
    ++m_recheckGeneration;
    m_projects.clear();
    m_missing.clear();
    m_recentlyClosed.clear();
    m_pendingBackup.reset();
    m_backupPath.clear();
    load();
    emit projectsChanged();
    emit missingChanged();
}

void ProjectStore::load()
{
    Defaults *defaults = Defaults::shared();
    // An absent key is a fresh start: no projects and nothing to back up.
    if (!defaults->contains(StoreKey))
        return;
    const QJsonValue raw = defaults->value(StoreKey);
    if (!raw.isArray()) {
        // Nothing here can be read: keep it aside before a later save replaces it.
        m_pendingBackup = rawBytes(raw);
        writeBackup();
        return;
    }

    int repairs = 0;
    bool droppedRemote = false;
    QSet<QUuid> projectIDs;
    QSet<QUuid> sessionIDs;
    // The id of the last project read, whether missing or present; each missing project keeps it
    // as its anchor, and the first project has none.
    std::optional<QUuid> previous;
    const QJsonArray array = raw.toArray();
    for (const QJsonValue &item : array) {
        int droppedSessions = 0;
        std::optional<Project> project = Project::fromJsonDroppingSessions(item, &droppedSessions);
        if (!project) {
            ++repairs;
            continue;
        }
        repairs += droppedSessions;
        if (project->isRemote()) {
            droppedRemote = true;
            continue;
        }
        // Identity must be unique for lookups by id to mean anything. A repeated project keeps
        // its chats under a new id; a repeated chat would share the other's history file, so
        // only the first stays (the backup still has the rest).
        if (project->id.isNull() || projectIDs.contains(project->id)) {
            project->id = QUuid::createUuid();
            ++repairs;
        }
        projectIDs.insert(project->id);
        QList<Session> unique;
        unique.reserve(project->sessions.size());
        for (const Session &s : std::as_const(project->sessions)) {
            if (sessionIDs.contains(s.id)) {
                ++repairs;
                continue;
            }
            sessionIDs.insert(s.id);
            unique.append(s);
        }
        project->sessions = std::move(unique);

        const QUuid id = project->id;
        // Existence is tested once here; projects found absent wait in m_missing for the recheck
        // timer.
        if (QFileInfo::exists(project->path))
            m_projects.append(std::move(*project));
        else
            m_missing.append({std::move(*project), previous});
        previous = id;
    }

    // Example: one project that fails to read and one repeated chat give repairs 2, so the
    // unchanged raw value is backed up and a save is scheduled to write the repaired list.
    if (repairs > 0) {
        m_pendingBackup = rawBytes(raw);
        writeBackup();
    }
    if (!m_missing.isEmpty())
        m_recheckTimer.start();
    // Dropping a remote project alone schedules a save but needs no backup.
    if (repairs > 0 || droppedRemote)
        scheduleSave();
}

bool ProjectStore::writeBackup()
{
    // With nothing pending, the backup counts as done and saves go ahead.
    if (!m_pendingBackup)
        return true;
    const QString folder = Paths::appSupport();
    // The millisecond UTC timestamp keeps successive backups apart.
    const QString path = folder + QStringLiteral("/projects.v1.backup-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
        + QStringLiteral(".json");
    // On failure the pending bytes stay, so each later save tries the backup first and writes
    // nothing until it succeeds.
    if (!Paths::makePrivateDir(folder) || !Files::writeAtomically(path, *m_pendingBackup)) {
        qWarning("projects: could not back up the stored list; it will not be overwritten");
        return false;
    }
    m_backupPath = path;
    m_pendingBackup.reset();
    return true;
}

void ProjectStore::setProjects(const QList<Project> &projects)
{
    // An equal list changes nothing: no signal and no save.
    if (projects == m_projects)
        return;
    m_projects = projects;
    emit projectsChanged();
    scheduleSave();
}

void ProjectStore::scheduleSave()
{
    m_saveTimer.start();
}

QList<Project> ProjectStore::storedList() const
{
    // Missing projects go back after the project they followed, so the stored order survives
    // a launch without the disk.
    QHash<QUuid, QList<const Missing *>> after;
    QList<const Missing *> first;
    QSet<QUuid> placed;
    for (const Project &p : m_projects) {
        // placed holds every id the list below will contain; a missing project whose anchor is
        // outside it goes to the end as an orphan.
        if (!p.isRemote())
            placed.insert(p.id);
    }
    for (const Missing &m : m_missing)
        placed.insert(m.project.id);
    QList<const Missing *> orphans;
    for (const Missing &m : m_missing) {
        if (!m.after)
            first.append(&m);
        else if (placed.contains(*m.after))
            after[*m.after].append(&m);
        else
            orphans.append(&m);
    }

    QList<Project> list;
    list.reserve(m_projects.size() + m_missing.size());
    // Recursive so a chain comes out in order: stored A, B, C with A and B missing gives A no
    // anchor and B anchored on A, so the output is A, then B as A's follower, then C.
    std::function<void(const QUuid &)> followers = [&](const QUuid &id) {
        const auto it = after.constFind(id);
        if (it == after.constEnd())
            return;
        for (const Missing *m : *it) {
            list.append(m->project);
            followers(m->project.id);
        }
    };
    for (const Missing *m : std::as_const(first)) {
        list.append(m->project);
        followers(m->project.id);
    }
    for (const Project &p : m_projects) {
        if (p.isRemote())
            continue;
        list.append(p);
        followers(p.id);
    }
    for (const Missing *m : std::as_const(orphans)) {
        list.append(m->project);
        followers(m->project.id);
    }
    return list;
}

void ProjectStore::saveInBackground()
{
    m_saveTimer.stop();
    // Stops while a needed backup is still unwritten, leaving the old stored value in place.
    if (!writeBackup())
        return;
    // The list is implicitly shared, so handing it over costs a reference; the encoding of
    // every session happens on the encoder thread.
    const QList<Project> list = storedList();
    // The destructor waits for the encoder, so `this` outlives the task; a queued call to an
    // object deleted later is dropped with it.
    m_encoder.start([this, list] {
        // Runs on the encoder thread; saved is delivered back through the store's event loop.
        Defaults::shared()->setValue(StoreKey, encode(list));
        QMetaObject::invokeMethod(this, &ProjectStore::saved, Qt::QueuedConnection);
    });
}

void ProjectStore::save()
{
    m_saveTimer.stop();
    // Waits for any background encode so that this synchronous write comes last.
    m_encoder.waitForDone();
    if (!writeBackup())
        return;
    Defaults::shared()->setValue(StoreKey, encode(storedList()));
    Defaults::shared()->sync();
    emit saved();
}

QUuid ProjectStore::projectFor(const QString &folder)
{
    // Relative input is resolved against the current directory and cleaned, so "/a/b/../c/"
    // becomes "/a/c" before the exact-text comparison.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (const Project &p : std::as_const(m_projects)) {
        if (p.path == path)
            return p.id;
    }
    for (const Missing &m : std::as_const(m_missing)) {
        if (m.project.path == path) {
            const QUuid id = m.project.id;
            // A missing project asked for by path is put back at once, without waiting for the
            // recheck.
            restoreMissing({id});
            return id;
        }
    }

    // A new project starts with one chat that uses the agent and mode chosen last.
    Session chat;
    chat.id = QUuid::createUuid();
    chat.kind = Session::Kind::Chat;
    chat.title = QStringLiteral("チャット");
    chat.agent = AgentPreferences::lastAgent();
    chat.mode = AgentPreferences::lastMode();
    chat.lastActive = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.path = path;
    project.sessions = {chat};
    QList<Project> list = m_projects;
    list.append(project);
    setProjects(list);
    return project.id;
}

QList<Project> ProjectStore::missingProjects() const
{
    QList<Project> list;
    for (const Missing &m : m_missing)
        list.append(m.project);
    return list;
}

void ProjectStore::forgetMissing(const QUuid &id)
{
    const qsizetype before = m_missing.size();
    m_missing.removeIf([&id](const Missing &m) { return m.project.id == id; });
    // An unknown id changes nothing, so no signal and no save.
    if (m_missing.size() == before)
        return;
    if (m_missing.isEmpty())
        m_recheckTimer.stop();
    emit missingChanged();
    scheduleSave();
}

void ProjectStore::recheckMissing()
{
    if (m_missing.isEmpty())
        return;
    // A stale network mount can hang a stat for a long time; never on the GUI thread.
    QList<QPair<QUuid, QString>> folders;
    for (const Missing &m : std::as_const(m_missing))
        folders.append({m.project.id, m.project.path});
    auto *watcher = new QFutureWatcher<QList<QUuid>>(this);
    connect(
        watcher, &QFutureWatcherBase::finished, this, [this, watcher, gen = m_recheckGeneration] {
            watcher->deleteLater();
            if (gen == m_recheckGeneration)
                restoreMissing(watcher->result());
        });
    watcher->setFuture(QtConcurrent::run(&existingFolders, folders));
}

void ProjectStore::restoreMissing(const QList<QUuid> &found)
{
    QList<Project> list = m_projects;
    bool changed = false;
    // Each project found goes after its anchor when the anchor is in the list, at the front when
    // it has none, and at the end otherwise. With list [C] and found [A, B], where B is anchored
    // on A, the list becomes [A, C] and then [A, B, C].
    for (const QUuid &id : found) {
        const auto it = std::find_if(m_missing.begin(), m_missing.end(), [&id](const Missing &m) {
            return m.project.id == id;
        });
        if (it == m_missing.end())
            continue;
        qsizetype at = list.size();
        if (!it->after) {
            at = 0;
        } else {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i).id == *it->after) {
                    at = i + 1;
                    break;
                }
            }
        }
        list.insert(at, it->project);
        m_missing.erase(it);
        changed = true;
    }
    if (!changed)
        return;
    if (m_missing.isEmpty())
        m_recheckTimer.stop();
    emit missingChanged();
    // setProjects emits projectsChanged and schedules the save.
    setProjects(list);
}
