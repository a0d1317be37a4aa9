/*
 * Gives each app test an empty project store, cleared workspace hooks and quit services, and no
 * quit confirmation, then empties the saved project list again at teardown.
 */
#include "AppTestKit.h"

#include "app/ContentNeighbours.h"
#include "app/QuitGuard.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

void AppHome::SetUp()
{
    TempHome::SetUp();
    ProjectStore::shared()->reload();
    Workspace::hooks() = {};
    QuitGuard::services() = {};
    QuitGuard::setConfirmed(false);
}

void AppHome::TearDown()
{
    Workspace::hooks() = {};
    QuitGuard::services() = {};
    ProjectStore::shared()->setProjects({});
    ProjectStore::shared()->save();
    TempHome::TearDown();
}

QUuid AppHome::addProject(const QString &name)
{
    return ProjectStore::shared()->projectFor(makeDir(name));
}
