#pragma once

#include "agents/model/AgentKind.h"
#include "agents/model/AgentModel.h"
#include "platform/Result.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which models and efforts each agent tool offers, how a chat's model is named, and what the
// tools themselves use by default. Reads the tools' own files (Claude's settings, Codex's model
// cache and configuration) and `agy models`; rewrites the tools' default model or effort with a
// backup beside the file.
namespace AgentCatalog {

// One entry of Codex's model cache.
struct CodexModel
{
    QString slug;
    QString name;
    QStringList efforts;

    bool operator==(const CodexModel &) const = default;
};

// "low", "medium", "high", "xhigh", "max".
QStringList standardEfforts();
// Stands in wherever a Codex model is absent.
inline const QString CodexDefaultModel = QStringLiteral("gpt-6-sol");

QList<AgentModel> models(AgentKind agent);
QStringList efforts(AgentKind agent, const std::optional<QString> &model);
// The name a chat's model is shown by.
QString resolvedModelName(AgentKind agent, const std::optional<QString> &model);
// A model identifier as people write it: "claude-opus-4-1-20990101" gives "Opus 4.1".
QString pretty(const QString &identifier);
// Where the chat session keeps the model an agent reported for a request.
QString observedKey(AgentKind agent, const std::optional<QString> &model);

// Asks `agy models` in the background and stores the list under "agyModels" when it printed at
// least one model; the caller returns at once.
QFuture<void> refreshAntigravityModels();
QList<AgentModel> antigravityModels();

// Codex's model cache, read once per process.
QList<CodexModel> codexModels();
// Claude's settings object; empty when the file is missing, unreadable or not an object.
QJsonObject claudeSettings();

std::optional<QString> defaultModelID(AgentKind agent);
std::optional<QString> defaultEffort(AgentKind agent);
// Makes a model or effort the tool's own default. The old file is copied to
// "<file>.vorezara-backup" first; a file that could not be read or parsed is never rewritten.
Result<void> setDefault(
    AgentKind agent, const std::optional<QString> &model, const std::optional<QString> &effort);

// Tests: read Codex's model cache again on next use.
void resetForTesting();

} // namespace AgentCatalog
