/*
 * Maps the agent tool and permission mode enums to the lowercase raw strings used for storage and
 * matching, and maps each mode to its title in the mode picker. Parsing walks the allKinds or
 * allModes list and compares each entry's rawValue with the input. A new enum case must therefore
 * go into both its list and its switch, or it will never parse back.
 */
#include "agents/model/AgentKind.h"

namespace Agents {

QList<AgentKind> allKinds()
{
    return {AgentKind::Claude, AgentKind::Codex, AgentKind::Antigravity};
}

QString rawValue(AgentKind kind)
{
    switch (kind) {
    case AgentKind::Claude:
        return QStringLiteral("claude");
    case AgentKind::Codex:
        return QStringLiteral("codex");
    case AgentKind::Antigravity:
        return QStringLiteral("antigravity");
    }
    // This is reached only for a value outside the enum, such as one cast from an int. The empty
    // result matches no raw value, so such a value never round-trips.
    return {};
}

std::optional<AgentKind> kindFromRaw(const QString &raw)
{
    for (AgentKind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    // The comparison is exact and case-sensitive, so "Claude" or " claude" gives nullopt.
    return std::nullopt;
}

QList<AgentMode> allModes()
{
    return {AgentMode::Manual, AgentMode::Edits, AgentMode::Plan, AgentMode::Auto, AgentMode::Full};
}

QString rawValue(AgentMode mode)
{
    switch (mode) {
    case AgentMode::Manual:
        return QStringLiteral("manual");
    case AgentMode::Edits:
        return QStringLiteral("edits");
    case AgentMode::Plan:
        return QStringLiteral("plan");
    case AgentMode::Auto:
        return QStringLiteral("auto");
    case AgentMode::Full:
        return QStringLiteral("full");
    }
    return {};
}

std::optional<AgentMode> modeFromRaw(const QString &raw)
{
    for (AgentMode mode : allModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString title(AgentMode mode)
{
    switch (mode) {
    case AgentMode::Manual:
        // These titles are display text only; storing and parsing a mode go through rawValue
        // alone.
        return QStringLiteral("毎回聞く");
    case AgentMode::Edits:
        return QStringLiteral("編集は任せる");
    case AgentMode::Plan:
        return QStringLiteral("計画だけ");
    case AgentMode::Auto:
        return QStringLiteral("AIの判断に任せる");
    case AgentMode::Full:
        return QStringLiteral("すべて任せる");
    }
    return {};
}

} // namespace Agents
