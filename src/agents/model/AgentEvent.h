#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One thing a runner learned from its tool's output. Values only; nothing stores them.
struct AgentEvent
{
    enum class Type {
        ConversationID,
        Text,
        TextDelta,
        Tool,
        ToolDone,
        TurnEnded,
        ModelObserved,
        Failed
    };

    Type type = Type::Text;
    QString id;                   // conversation id, tool-use id, or the stream key of a text delta
    QString text;                 // text, delta, tool detail, observed model, or failure message
    QString name;                 // tool display name
    QStringList files;            // absolute paths a tool will touch
    bool ok = true;               // toolDone
    std::optional<QString> error; // turnEnded

    static AgentEvent conversationID(const QString &id)
    {
        return {Type::ConversationID, id, {}, {}, {}, true, {}};
    }
    static AgentEvent textEvent(const QString &text)
    {
        return {Type::Text, {}, text, {}, {}, true, {}};
    }
    static AgentEvent textDelta(const QString &key, const QString &delta)
    {
        return {Type::TextDelta, key, delta, {}, {}, true, {}};
    }
    static AgentEvent tool(
        const QString &id, const QString &name, const QString &detail, const QStringList &files)
    {
        return {Type::Tool, id, detail, name, files, true, {}};
    }
    static AgentEvent toolDone(const QString &id, bool ok)
    {
        return {Type::ToolDone, id, {}, {}, {}, ok, {}};
    }
    static AgentEvent turnEnded(const std::optional<QString> &error = std::nullopt)
    {
        return {Type::TurnEnded, {}, {}, {}, {}, true, error};
    }
    static AgentEvent modelObserved(const QString &model)
    {
        return {Type::ModelObserved, {}, model, {}, {}, true, {}};
    }
    static AgentEvent failed(const QString &message)
    {
        return {Type::Failed, {}, message, {}, {}, true, {}};
    }

    bool operator==(const AgentEvent &) const = default;
};
