#pragma once

#include "agents/model/AgentKind.h"

#include <QString>

#include <optional>

// The user's last choices, so that a new chat starts with them: agent and mode overall, model
// and effort per agent. Kept in the defaults store.
namespace AgentPreferences {

AgentKind lastAgent(); // Claude when nothing usable is stored
void setLastAgent(AgentKind agent);
AgentMode lastMode(); // edits when nothing usable is stored
void setLastMode(AgentMode mode);

std::optional<QString> lastModel(AgentKind agent);
std::optional<QString> lastEffort(AgentKind agent);
// Stores both for the agent; an absent value removes its key.
void remember(
    AgentKind agent, const std::optional<QString> &model, const std::optional<QString> &effort);

} // namespace AgentPreferences
