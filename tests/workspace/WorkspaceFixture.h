/*
 * Gives each workspace test a fresh temporary home with cleared workspace hooks and freshly
 * reloaded or reset shared stores for projects, read positions, browsers and chats. TearDown
 * clears hooks and chats again and flushes pending chat saves before the home is removed. Static
 * builders make chat and terminal sessions with new ids. addProject appends a project backed by a
 * real folder. The stored, ids and projectIDs helpers read results back from the shared project
 * store so tests can compare them.
 */
#pragma once

#include "agents/session/ChatSession.h"
#include "agents/session/ChatStore.h"
#include "agents/session/ReadPositionStore.h"
#include "panes/BrowserStore.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include <memory>

// A temporary home with an empty project store and no workspace hooks; projects are made in
// real temporary folders.
class WorkspaceFixture : public TempHome
{
protected:
    void SetUp() override
    {
        // Base setup runs first so the store reloads below see the new home.
        TempHome::SetUp();
        Workspace::hooks() = WorkspaceHooks();
        ProjectStore::shared()->reload();
        ReadPositionStore::shared()->reload();
        BrowserStore::shared()->reset();
        ChatStore::shared()->reset();
    }

    void TearDown() override
    {
        Workspace::hooks() = WorkspaceHooks();
        ChatStore::shared()->reset();
        // Pending chat saves are flushed while the temporary home still exists.
        ChatSession::flushSaves();
        TempHome::TearDown();
    }

    static Session chat(const QString &title, std::optional<int> minutesAgo = std::nullopt)
    {
        Session s;
        s.id = QUuid::createUuid();
        s.kind = Session::Kind::Chat;
        s.title = title;
        if (minutesAgo)
            s.lastActive = QDateTime::currentDateTimeUtc().addSecs(-60 * *minutesAgo);
        return s;
    }

    static Session terminal(const QString &title)
    {
        // Built from chat so it gets a new id and no lastActive, then retyped.
        Session s = chat(title);
        s.kind = Session::Kind::Terminal;
        return s;
    }

    // Appends a project for a new folder below the home with these sessions.
    Project addProject(const QString &name, const QList<Session> &sessions = {})
    {
        Project p;
        p.id = QUuid::createUuid();
        p.path = makeDir(QStringLiteral("projects/") + name);
        p.sessions = sessions;
        // The whole list is copied, extended and written back, so projects keep the order they
        // were added in.
        QList<Project> list = ProjectStore::shared()->projects();
        list.append(p);
        ProjectStore::shared()->setProjects(list);
        return p;
    }

    // The chat's live session in the chat store, as a window showing it would make it.
    static QPointer<ChatSession> live(const Project &project, const Session &session)
    {
        return ChatStore::shared()->session(session, project.path, project.id);
    }
    static bool isLive(const QUuid &session) { return ChatStore::shared()->loaded(session); }

    static Project stored(const QUuid &id)
    {
        for (const Project &p : ProjectStore::shared()->projects()) {
            if (p.id == id)
                return p;
        }
        // An unknown id yields a default Project, so callers compare fields without a null check.
        return {};
    }

    static Session stored(const QUuid &projectID, const QUuid &sessionID)
    {
        const Project p = stored(projectID);
        const Session *s = p.session(sessionID);
        // A missing project or session gives a default Session.
        return s ? *s : Session();
    }

    static QList<QUuid> ids(const QList<Session> &sessions)
    {
        QList<QUuid> list;
        for (const Session &s : sessions)
            list.append(s.id);
        return list;
    }

    static QList<QUuid> projectIDs(const QList<Project> &projects)
    {
        QList<QUuid> list;
        for (const Project &p : projects)
            list.append(p.id);
        return list;
    }
};
