#pragma once

#include "agents/model/AgentKind.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One chat or terminal of a project. Identity is `id`; equality compares every field, so a
// session that was touched (last activity, unread) no longer equals its older copy.
struct Session
{
    enum class Kind { Chat, Terminal };

    QUuid id;
    Kind kind = Kind::Chat;
    QString title;
    std::optional<QString> startCommand;
    std::optional<AgentKind> agent;
    std::optional<AgentMode> mode;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<bool> chrome;
    std::optional<QString> conversationID;
    std::optional<QString> importedFrom;
    std::optional<bool> forkOnResume;
    std::optional<QString> originalConversationID;
    std::optional<bool> archived;
    std::optional<QDateTime> lastActive;
    std::optional<bool> unread;
    std::optional<bool> starred;
    std::optional<qint64> starOrder;

    bool operator==(const Session &) const = default;

    bool isChat() const { return kind == Kind::Chat; }
    bool isTerminal() const { return kind == Kind::Terminal; }
    // Flags count as set only when true; absent and false behave alike.
    bool isArchived() const { return archived.value_or(false); }
    bool isUnread() const { return unread.value_or(false); }
    bool isStarred() const { return starred.value_or(false); }

    QJsonObject toJson() const;
    // Strict: a missing required member, a wrong type, a bad UUID or an unknown kind, agent or
    // mode text fails the whole session.
    static std::optional<Session> fromJson(const QJsonValue &value);

    static QString rawValue(Kind kind); // "chat", "terminal"
    static std::optional<Kind> kindFromRaw(const QString &raw);
};

size_t qHash(const Session &session, size_t seed = 0);
