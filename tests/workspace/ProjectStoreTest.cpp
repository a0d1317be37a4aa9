/*
 * Checks how ProjectStore keeps projects in Defaults under StoreKey: projects made for folders,
 * one delayed save after a burst of changes, remote projects left out, missing folders kept hidden
 * in their place, unreadable elements dropped after the raw value is backed up, and no overwrite
 * while that backup cannot be written. The fixture runs on TempHome so the settings and backup
 * files land in a temporary home. Tests spy on projectsChanged and saved, wait up to 10 s for a
 * save and use 1.2 s waits to show that none happens.
 */
#include "workspace/ProjectStore.h"
#include "agents/catalog/AgentPreferences.h"
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

class ProjectStore_ : public TempHome
{
protected:
    // The chats get distinct, increasing lastActive values, so their order is fixed.
    Project project(const QString &folder, int chats = 1)
    {
        Project p;
        p.id = QUuid::createUuid();
        p.path = folder;
        for (int i = 0; i < chats; ++i) {
            Session s;
            s.id = QUuid::createUuid();
            s.title = QStringLiteral("chat %1").arg(i);
            s.lastActive = Json::dateFromValue(800000000 + i);
            p.sessions.append(s);
        }
        return p;
    }

    // Writes straight to Defaults, past any store, to set up what a newly built ProjectStore reads
    // at start.
    void writeStored(const QList<Project> &projects)
    {
        QJsonArray array;
        for (const Project &p : projects)
            array.append(p.toJson());
        Defaults::shared()->setValue(ProjectStore::StoreKey, array);
    }

    QJsonValue stored() const { return Defaults::shared()->value(ProjectStore::StoreKey); }

    QStringList storedPaths() const
    {
        QStringList paths;
        for (const QJsonValue &v : stored().toArray())
            paths.append(v.toObject().value("path").toString());
        return paths;
    }

    static QStringList paths(const QList<Project> &projects)
    {
        QStringList list;
        for (const Project &p : projects)
            list.append(p.path);
        return list;
    }

    // Backup files share the projects.v1.backup- prefix in the data folder.
    QStringList backups() const
    {
        return QDir(path(".local/share/VORezara")).entryList({"projects.v1.backup-*"});
    }
};

} // namespace

TEST_F(ProjectStore_, NewFolderBecomesAProjectWithAFirstChatAndIsReadBackAfterTheSave)
{
    // Set before the store is made, so the first chat takes this agent and mode.
    AgentPreferences::setLastAgent(AgentKind::Codex);
    AgentPreferences::setLastMode(AgentMode::Plan);
    const QString folder = makeDir("work/app");

    ProjectStore store;
    EXPECT_TRUE(store.projects().isEmpty());
    EXPECT_FALSE(Defaults::shared()->contains(ProjectStore::StoreKey));

    QSignalSpy changed(&store, &ProjectStore::projectsChanged);
    QSignalSpy saved(&store, &ProjectStore::saved);
    // The trailing slash is dropped: the stored path equals the folder without it.
    const QUuid id = store.projectFor(folder + "/");
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(store.projects().size(), 1);
    const Project p = store.projects().first();
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.path, folder);
    ASSERT_EQ(p.sessions.size(), 1);
    const Session &first = p.sessions.first();
    EXPECT_EQ(first.title, "チャット");
    EXPECT_EQ(first.agent, AgentKind::Codex);
    EXPECT_EQ(first.mode, AgentMode::Plan);
    EXPECT_TRUE(first.lastActive);
    EXPECT_FALSE(first.model || first.effort || first.starred || first.archived);

    // The same folder again, exactly: nothing new. Through a symbolic link: another folder.
    EXPECT_EQ(store.projectFor(folder), id);
    EXPECT_EQ(store.projects().size(), 1);
    // A symbolic link to the same folder counts as another project, so paths are not resolved to
    // their targets.
    ASSERT_TRUE(QFile::link(folder, path("link")));
    EXPECT_NE(store.projectFor(path("link")), id);
    EXPECT_EQ(store.projects().size(), 2);

    // The save comes by itself after a delay, with no call to save().
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(saved.count(), 1);
    ProjectStore reread;
    EXPECT_EQ(reread.projects(), store.projects());
    // A value that reads cleanly leaves no backup.
    EXPECT_TRUE(reread.backupPath().isEmpty());
}

TEST_F(ProjectStore_, ABurstOfChangesIsSavedOnceAfterTheLastAndRemoteProjectsStayOut)
{
    const QString a = makeDir("a");
    ProjectStore store;
    QSignalSpy saved(&store, &ProjectStore::saved);
    QList<Project> list{project(a)};
    Project remote = project("/on/the/host");
    remote.remote = "host-1";
    list.append(remote);
    // Five edits, each 100 ms apart, should give a single save after the last one.
    for (int i = 0; i < 5; ++i) {
        list[0].sessions[0].title = QStringLiteral("title %1").arg(i);
        store.setProjects(list);
        QTest::qWait(100); // spacing between edits, shorter than the save delay
    }
    store.setProjects(list); // the same list again is no change
    ASSERT_TRUE(saved.wait(10000));
    // No second save follows within 1.2 s.
    EXPECT_FALSE(saved.wait(1200));
    EXPECT_EQ(saved.count(), 1);
    // Only the local project is stored; the remote one is left out.
    EXPECT_EQ(storedPaths(), QStringList{a});
    EXPECT_EQ(stored().toArray().first()["sessions"][0]["title"].toString(), "title 4");

    // A remote project that somehow got stored is dropped at start, and the value is fixed.
    writeStored(list);
    ProjectStore reread;
    QSignalSpy resaved(&reread, &ProjectStore::saved);
    EXPECT_EQ(paths(reread.projects()), QStringList{a});
    ASSERT_TRUE(resaved.wait(10000));
    EXPECT_EQ(storedPaths(), QStringList{a});
}

TEST_F(ProjectStore_, AMissingFolderIsKeptHiddenAndComesBackInItsPlace)
{
    const QString a = makeDir("a");
    const QString b = path("disk/b"); // not there now
    const QString c = makeDir("c");
    // The missing project has two chats so the restored copy can be compared in full.
    const Project missing = project(b, 2);
    writeStored({project(a), missing, project(c)});

    ProjectStore store;
    EXPECT_EQ(paths(store.projects()), (QStringList{a, c}));
    ASSERT_EQ(store.missingProjects().size(), 1);
    EXPECT_EQ(store.missingProjects().first(), missing);

    // Saving keeps the missing project in the stored list, in its place.
    QList<Project> list = store.projects();
    list.append(project(makeDir("d")));
    store.setProjects(list);
    // save() writes at once, and the missing project sits at its old index between a and c.
    store.save();
    EXPECT_EQ(storedPaths(), (QStringList{a, b, c, path("d")}));

    QDir().mkpath(b);
    QSignalSpy changed(&store, &ProjectStore::projectsChanged);
    // The recheck reports through projectsChanged, so the test waits for the signal.
    store.recheckMissing();
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(paths(store.projects()), (QStringList{a, b, c, path("d")}));
    // The restored project is the stored one, chats included, back at index 1.
    EXPECT_EQ(store.projects().at(1), missing);
    EXPECT_TRUE(store.missingProjects().isEmpty());
}

TEST_F(ProjectStore_, OpeningAMissingFolderAgainRestoresItAndForgettingDropsIt)
{
    const QString a = makeDir("a");
    const Project gone = project(path("gone"));
    const Project late = project(path("late"));
    writeStored({gone, project(a), late});

    ProjectStore store;
    EXPECT_EQ(store.missingProjects().size(), 2);
    QDir().mkpath(path("late"));
    // Opening a missing folder that exists again returns its stored id instead of making a new
    // project.
    EXPECT_EQ(store.projectFor(path("late")), late.id);
    EXPECT_EQ(paths(store.projects()), (QStringList{a, path("late")}));

    // Forgetting removes the project from the missing list and from what save() writes.
    store.forgetMissing(gone.id);
    EXPECT_TRUE(store.missingProjects().isEmpty());
    store.save();
    EXPECT_EQ(storedPaths(), (QStringList{a, path("late")}));
}

TEST_F(ProjectStore_, UnreadableElementsDropAloneAfterTheRawValueIsBackedUp)
{
    const QString a = makeDir("a");
    const QString b = makeDir("b");
    Project good = project(a, 2);
    QJsonObject goodJson = good.toJson();
    goodJson.insert("future", "field"); // unknown members pass
    QJsonArray sessions = goodJson.value("sessions").toArray();
    QJsonObject fromNewerBuild = sessions.at(0).toObject();
    fromNewerBuild.insert("kind", "notebook");
    fromNewerBuild.insert("id", Json::uuidString(QUuid::createUuid()));
    // A session of a kind this build does not know, inserted at index 1, and the chat after it
    // with a lower-case id.
    sessions.insert(1, fromNewerBuild);
    QJsonObject lower = sessions.at(2).toObject();
    lower.insert("id", lower.value("id").toString().toLower());
    sessions[2] = lower;
    goodJson.insert("sessions", sessions);

    Project twin = project(b, 1);
    // A second project repeating the first project's id, with a chat that repeats one of the first
    // project's chat ids.
    twin.id = good.id;                         // a repeated project id
    twin.sessions.append(good.sessions.at(0)); // and a repeated chat id
    QJsonObject noPath = project(a).toJson();
    noPath.remove("path");
    // Besides the two projects, a bare number and a project without a path, both unreadable as
    // projects.
    const QJsonArray raw{goodJson, QJsonValue(42), noPath, twin.toJson()};
    Defaults::shared()->setValue(ProjectStore::StoreKey, raw);

    ProjectStore store;
    const QList<Project> projects = store.projects();
    // The number and the pathless project are dropped; the twin stays with a new id and without
    // the repeated chat.
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects.at(0).id, good.id);
    EXPECT_EQ(projects.at(0).sessions, good.sessions); // lower-case id read as the same chat
    EXPECT_NE(projects.at(1).id, good.id);
    EXPECT_EQ(projects.at(1).path, b);
    EXPECT_EQ(projects.at(1).sessions.size(), 1);

    // One backup holds the raw array exactly as it was, readable only by its owner (0600).
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(store.backupPath(), path(".local/share/VORezara/" + backups().first()));
    EXPECT_EQ(QJsonDocument::fromJson(TestUtil::readFile(store.backupPath())).array(), raw);
    EXPECT_EQ(TestUtil::mode(store.backupPath()), 0600);

    // The repaired list is written back in canonical form.
    QSignalSpy saved(&store, &ProjectStore::saved);
    ASSERT_TRUE(saved.wait(10000));
    // After the unknown session is dropped, index 1 is the chat whose id was lower case; it is
    // stored upper case.
    const QString storedID = stored()[0]["sessions"][1]["id"].toString();
    EXPECT_EQ(storedID, storedID.toUpper());
    ProjectStore reread;
    EXPECT_EQ(reread.projects(), projects);
    // Reading the repaired value back makes no new backup.
    EXPECT_TRUE(reread.backupPath().isEmpty());
}

TEST_F(ProjectStore_, AValueThatCannotBeReadAtAllIsBackedUpAndLeftUntilAChange)
{
    // A truncated string instead of an array: the store starts empty and backs it up byte for
    // byte.
    Defaults::shared()->setValue(ProjectStore::StoreKey, QStringLiteral("[{\"truncated"));
    ProjectStore store;
    EXPECT_TRUE(store.projects().isEmpty());
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(TestUtil::readFile(store.backupPath()), "[{\"truncated");
    QSignalSpy saved(&store, &ProjectStore::saved);
    // Without a change, no save replaces the unreadable value.
    EXPECT_FALSE(saved.wait(1200));
    EXPECT_EQ(stored().toString(), "[{\"truncated");

    // The first change makes a save that replaces the old value with the new list.
    store.projectFor(makeDir("a"));
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(storedPaths(), QStringList{path("a")});
}

TEST_F(ProjectStore_, NoSaveOverwritesTheValueUntilItsBackupIsWritten)
{
    const QString a = makeDir("a");
    const QJsonArray raw{project(a).toJson(), QJsonValue("a project from a newer build")};
    Defaults::shared()->setValue(ProjectStore::StoreKey, raw);
    // A file where the data folder should be means the backup cannot be written.
    writeFile(".local/share/VORezara", "a file where the folder should be");

    ProjectStore store;
    ASSERT_EQ(store.projects().size(), 1);
    // The backup failed, so no backup path is known.
    EXPECT_TRUE(store.backupPath().isEmpty());
    QSignalSpy saved(&store, &ProjectStore::saved);
    store.projectFor(makeDir("b"));
    EXPECT_FALSE(saved.wait(1200));
    store.save();
    // Neither the delayed save nor an explicit save() has replaced the raw value.
    EXPECT_EQ(stored().toArray(), raw);

    // Once the file is gone, the next change writes the backup and then saves, with "b" from the
    // earlier change kept.
    QFile::remove(path(".local/share/VORezara"));
    store.projectFor(makeDir("c"));
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(QJsonDocument::fromJson(TestUtil::readFile(store.backupPath())).array(), raw);
    EXPECT_EQ(storedPaths(), (QStringList{a, path("b"), path("c")}));
}
