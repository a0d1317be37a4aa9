#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Answers one permission request; whoever holds it calls it exactly once.
using ApprovalAnswer = std::function<void(bool allow, const std::optional<QString> &message)>;
// A chat's approval handler: tool name, the tool's input, and the answer function.
using ApprovalHandler =
    std::function<void(const QString &tool, const QJsonObject &input, ApprovalAnswer answer)>;
