#pragma once

#include <QStringList>
#include <QUuid>

namespace Approval {

// The arguments added to every `claude` command line: the MCP configuration naming this
// executable's helper mode for the chat, and, when `asks`, the permission tool. Starts the
// approval server. Empty when the executable's path cannot be had.
QStringList claudeArguments(const QUuid &session, bool asks);

} // namespace Approval
