#pragma once

#include "agents/approval/ApprovalServer.h"
#include "platform/Json.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

// A started approval server in a temporary home, left clean for the next test.
class ApprovalFixture : public TempHome
{
protected:
    void SetUp() override;
    void TearDown() override;

    ApprovalServer *server() const { return ApprovalServer::shared(); }
    // Registers a handler for `chat` that remembers each call and its answer function.
    void recordHandler(const QUuid &chat);

    struct Call
    {
        QString tool;
        QJsonObject input;
        ApprovalAnswer answer;
    };
    QList<Call> m_calls;
    QList<QUuid> m_chats;
};

// Sends raw bytes on a fresh connection from another thread and reads the answer line there,
// so that the server on this thread keeps running. Nothing when the connection ends unanswered.
QFuture<std::optional<QByteArray>> rawRequest(
    const QString &socketPath, const QByteArray &bytes, bool closeWriting = false);
// Waits (running the event loop) for the request to finish and returns its answer.
std::optional<QByteArray> result(QFuture<std::optional<QByteArray>> request);
QByteArray requestLine(const QJsonObject &object);
QJsonObject parsed(const std::optional<QByteArray> &line);
