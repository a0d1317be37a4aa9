#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Answers one terminal request with a text for the agent; called exactly once.
using TerminalAnswer = std::function<void(const QString &text, bool isError)>;

// The window and project that hold a chat.
struct ChatLocation
{
    QPointer<QObject> workspace; // the window's workspace
    QUuid project;
};

// Finds the open window and project that hold a chat; nothing when no open window does.
using ChatLocator = std::function<std::optional<ChatLocation>(const QUuid &chat)>;

// The terminal operations an agent reaches through the approval socket. Called on the main
// thread after the chat has been located; each answers exactly once, possibly later.
class TerminalBridge
{
public:
    virtual ~TerminalBridge() = default;

    virtual void open(const ChatLocation &where,
        const QUuid &chat,
        const QJsonObject &arguments,
        TerminalAnswer reply) = 0;
    virtual void send(const ChatLocation &where,
        const QUuid &chat,
        const QJsonObject &arguments,
        TerminalAnswer reply) = 0;
    virtual void read(const ChatLocation &where,
        const QUuid &chat,
        const QJsonObject &arguments,
        TerminalAnswer reply) = 0;

    // The answer for a chat that no open window's projects hold.
    static QString chatNotFoundText();
};

// Until terminal tabs exist for agents, every terminal operation reports the chat as not
// found in any project, which is what the agent also hears while no window is open.
class UnavailableTerminalBridge final : public TerminalBridge
{
public:
    void open(
        const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply) override;
    void send(
        const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply) override;
    void read(
        const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply) override;
};
