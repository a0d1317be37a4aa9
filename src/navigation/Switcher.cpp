/*
 * One switcher serves the process; handle stores the workspace before emitting, so slots reading
 * workspace() see the window that was pressed.
 */
#include "navigation/Switcher.h"

#include "workspace/Workspace.h"

Switcher *Switcher::shared()
{
    static Switcher *instance = new Switcher;
    return instance;
}

void Switcher::handle(bool forward, Workspace *workspace)
{
    m_workspace = workspace;
    emit requested(forward);
}
