#pragma once

#include "workspace/Project.h"
#include "workspace/ProjectState.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <optional>

// The one project list of the process, shared by every window and the remote client. Local
// projects are stored in the defaults store under "projects.v1" 0.8 s after the last change.
//
// Nothing the user had is lost at start: an element that cannot be read (say, written by a
// newer build) drops only itself and the raw stored value is first copied to a backup file;
// a project whose folder is missing (an unmounted disk, a late network share) is kept and
// stored but hidden from `projects()` until the folder is back or the user forgets it.
class ProjectStore : public QObject
{
    Q_OBJECT
public:
    static ProjectStore *shared();
    // Reads the stored list at once. The shared instance is the one the program uses; tests
    // may also make their own.
    explicit ProjectStore(QObject *parent = nullptr);
    ~ProjectStore() override;

    static inline const QString StoreKey = QStringLiteral("projects.v1");
    static constexpr int SaveDelayMs = 800;
    static constexpr int MissingRecheckMs = 15000;

    // All shown projects in user order, local and remote.
    QList<Project> projects() const { return m_projects; }
    // Replaces the whole list; a real change is announced and saved after the delay.
    void setProjects(const QList<Project> &projects);

    // Asks for a save 0.8 s from now, replacing any save already waiting.
    void scheduleSave();
    // Starts a save now: the GUI thread only hands the list over, another thread encodes it.
    void saveInBackground();
    // Puts the list into the defaults store at once and writes that file (quit).
    void save();

    // The project of this folder (the exact absolute path), made with a first chat when none.
    QUuid projectFor(const QString &folder);

    // Closed tabs, oldest first; shared by all windows and kept in memory only.
    QList<ClosedItem> &recentlyClosed() { return m_recentlyClosed; }

    // Projects whose folder was missing; stored in their place, shown nowhere.
    QList<Project> missingProjects() const;
    // Looks for the missing folders off the GUI thread; those found come back into `projects`.
    void recheckMissing();
    // The user gave up on a missing project: it leaves the stored list at the next save.
    void forgetMissing(const QUuid &id);

    // Where the raw stored value was copied before a repair; empty when none was needed.
    QString backupPath() const { return m_backupPath; }

    // Tests: forget everything in memory and read the stored list again.
    void reload();

signals:
    void projectsChanged();
    void missingChanged();
    // A save has put the list into the defaults store.
    void saved();

private:
    struct Missing
    {
        Project project;
        std::optional<QUuid> after; // the stored project it followed; none when it was first
    };

    void load();
    bool writeBackup();
    QList<Project> storedList() const;
    void restoreMissing(const QList<QUuid> &found);

    QList<Project> m_projects;
    QList<Missing> m_missing;
    QList<ClosedItem> m_recentlyClosed;
    QTimer m_saveTimer;
    QTimer m_recheckTimer;
    QThreadPool m_encoder;                     // one thread, so saves land in order
    std::optional<QByteArray> m_pendingBackup; // the raw stored value, until it is copied
    QString m_backupPath;
    quint64 m_recheckGeneration = 0;
};
