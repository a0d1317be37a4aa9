#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The agent command-line tool of a chat.
enum class AgentKind { Claude, Codex, Antigravity };
// The permission mode of a chat.
enum class AgentMode { Manual, Edits, Plan, Auto, Full };

namespace Agents {

QList<AgentKind> allKinds();
QString rawValue(AgentKind kind); // "claude", "codex", "antigravity"
std::optional<AgentKind> kindFromRaw(const QString &raw);

QList<AgentMode> allModes();
QString rawValue(AgentMode mode); // "manual", "edits", "plan", "auto", "full"
std::optional<AgentMode> modeFromRaw(const QString &raw);
QString title(AgentMode mode); // as the mode picker shows it

} // namespace Agents

Q_DECLARE_METATYPE(AgentKind)
Q_DECLARE_METATYPE(AgentMode)
