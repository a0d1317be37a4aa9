/*
 * Persists the user's last agent, mode, and per-agent model and effort as plain strings in the
 * shared defaults store. Each value is keyed by name, with the agent's raw value appended for the
 * per-agent ones. Reads treat a missing or non-string value as unset, and the agent and mode fall
 * back to fixed defaults.
 */
#include "agents/catalog/AgentPreferences.h"

#include "platform/Defaults.h"

namespace AgentPreferences {

namespace {

    std::optional<QString> storedString(const QString &key)
    {
        const QJsonValue v = Defaults::shared()->value(key);
        // A value of any other JSON type counts as unset, not as an error.
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    }

    void storeOrRemove(const QString &key, const std::optional<QString> &value)
    {
        if (value)
            Defaults::shared()->setValue(key, *value);
        else
            Defaults::shared()->remove(key);
    }

} // namespace

AgentKind lastAgent()
{
    // An unknown raw value, such as one written for a kind that no longer parses, falls back to
    // Claude.
    return Agents::kindFromRaw(storedString(QStringLiteral("lastAgent")).value_or(QString()))
        .value_or(AgentKind::Claude);
}

void setLastAgent(AgentKind agent)
{
    Defaults::shared()->setValue(QStringLiteral("lastAgent"), Agents::rawValue(agent));
}

AgentMode lastMode()
{
    return Agents::modeFromRaw(storedString(QStringLiteral("lastMode")).value_or(QString()))
        .value_or(AgentMode::Edits);
}

void setLastMode(AgentMode mode)
{
    Defaults::shared()->setValue(QStringLiteral("lastMode"), Agents::rawValue(mode));
}

std::optional<QString> lastModel(AgentKind agent)
{
    return storedString(QStringLiteral("lastModel.") + Agents::rawValue(agent));
}

std::optional<QString> lastEffort(AgentKind agent)
{
    return storedString(QStringLiteral("lastEffort.") + Agents::rawValue(agent));
}

void remember(
    AgentKind agent, const std::optional<QString> &model, const std::optional<QString> &effort)
{
    // An absent model or effort removes its key, so the next lastModel or lastEffort returns
    // nothing.
    storeOrRemove(QStringLiteral("lastModel.") + Agents::rawValue(agent), model);
    storeOrRemove(QStringLiteral("lastEffort.") + Agents::rawValue(agent), effort);
}

} // namespace AgentPreferences
