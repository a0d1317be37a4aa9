/*
 * Shared helpers for the workspace source files. publish sets a field, then emits its own signal
 * and changed, but only when the value differs. changeSession edits one session in a copy of the
 * store's project list and writes the whole list back; it returns false, leaving the store
 * untouched, when the project or session is absent.
 */
#pragma once

#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

template <typename T> void Workspace::publish(T &field, const T &value, void (Workspace::*signal)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*signal)();
    emit changed();
}

template <typename F>
bool Workspace::changeSession(const QUuid &projectID, const QUuid &sessionID, F &&change)
{
    QList<Project> projects = ProjectStore::shared()->projects();
    for (Project &project : projects) {
        if (project.id != projectID)
            continue;
        Session *session = project.session(sessionID);
        if (!session)
            return false;
        change(*session, project);
        ProjectStore::shared()->setProjects(projects);
        return true;
    }
    return false;
}

namespace WorkspaceModel {

// The first project with this identifier in the store's list.
std::optional<Project> project(const QUuid &id);
// Callers treat a negative result as not found.
int indexOf(const QList<Project> &projects, const QUuid &id);

} // namespace WorkspaceModel
