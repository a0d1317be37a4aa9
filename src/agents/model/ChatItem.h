#pragma once

#include "git/GitChange.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The git trees before and after one agent reply, what changed, and what the user did with it.
struct ChangeSet
{
    QString before;
    QString after;
    QList<GitChange> files;
    QSet<QString> reverted; // paths as in `files`
    bool accepted = false;

    bool operator==(const ChangeSet &) const = default;

    QJsonObject toJson() const;
    static std::optional<ChangeSet> fromJson(const QJsonValue &value);
};

// One entry of a chat's transcript.
struct ChatItem
{
    enum class Kind { User, Assistant, Tool, Changes, Notice, Error, Approval };
    enum class ToolState { Running, Done, Failed };
    enum class ApprovalState { Waiting, Allowed, Always, AllTool, Denied };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::Notice;
    // user, assistant, notice, error: the text.
    QString text;
    // tool: its name; approval: the name of the tool that asked.
    QString name;
    // tool and approval: the one-line detail.
    QString detail;
    ToolState toolState = ToolState::Running;
    ApprovalState approvalState = ApprovalState::Waiting;
    ChangeSet changes;

    std::optional<QString> toolID;  // tool items: the agent's id of the call
    std::optional<QString> textKey; // assistant items built from streamed pieces
    std::optional<QString> from;    // user items sent from another device

    static ChatItem user(const QString &text, const std::optional<QString> &from = std::nullopt);
    static ChatItem assistant(
        const QString &text, const std::optional<QString> &textKey = std::nullopt);
    static ChatItem tool(const QString &name,
        const QString &detail,
        ToolState state,
        const std::optional<QString> &toolID);
    static ChatItem changeSet(const ChangeSet &changes);
    static ChatItem notice(const QString &text);
    static ChatItem error(const QString &text);
    static ChatItem approval(
        const QString &tool, const QString &detail, ApprovalState state = ApprovalState::Waiting);

    QJsonObject toJson() const;
    static std::optional<ChatItem> fromJson(const QJsonValue &value);

    static QString rawValue(ToolState state);
    static std::optional<ToolState> toolStateFromRaw(const QString &raw);
    static QString rawValue(ApprovalState state);
    static std::optional<ApprovalState> approvalStateFromRaw(const QString &raw);
};

// A prompt waiting for the running turn to end; kept in memory and in the remote chat state,
// never in the chat file.
struct QueuedMessage
{
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<QString> from;

    bool operator==(const QueuedMessage &) const = default;

    QJsonObject toJson() const;
    static std::optional<QueuedMessage> fromJson(const QJsonValue &value);
};

namespace ChatItems {
// Whole-list coding: one item that fails makes the whole list fail.
QJsonArray toJson(const QList<ChatItem> &items);
std::optional<QList<ChatItem>> fromJson(const QJsonArray &array);

// The same coding straight to and from the bytes of a compact JSON array, for the chat file:
// far faster than going through QJsonDocument, with the same output and the same strictness.
// Members are written in sorted order, as QJsonObject orders them, so the bytes are those of
// Json::compact(toJson(items)).
QByteArray toJsonBytes(const QList<ChatItem> &items);
// The same bytes streamed to a device; false when writing to it failed.
bool writeJson(const QList<ChatItem> &items, QIODevice *device);
std::optional<QList<ChatItem>> fromJsonBytes(QByteArrayView bytes);
} // namespace ChatItems
