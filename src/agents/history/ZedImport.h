#pragma once

#include "agents/model/AgentKind.h"

#include <QString>

namespace ZedImport {

// One conversation of the earlier editor that can be imported as a chat.
struct Thread
{
    QString sessionID; // the agent's conversation identifier
    AgentKind agent = AgentKind::Claude;
    QString title;
    QString folder;  // the project folder
    QString updated; // ISO 8601 time with fractional seconds
};

} // namespace ZedImport
