/*
 * Runs the codex tool once per prompt. send starts a new process with arguments built from the
 * conversation id and the options, writes the prompt to its standard input and closes it. handle
 * turns each JSON output line into events. The thread id from thread.started becomes
 * m_conversationID, so the next prompt's process resumes that thread. Failure text from
 * turn.failed, from error lines or from stop is kept in m_failedMessage and reported when
 * processEnded closes the turn; processEnded ignores every process except m_process.
 */
#include "agents/runners/CodexRunner.h"

#include "platform/Json.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kStopped = QStringLiteral("止めました");

} // namespace

CodexRunner::CodexRunner(const QString &directory,
    const std::optional<QString> &conversationID,
    const AgentOptions &options,
    QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_conversationID(conversationID)
    , m_options(options)
{
}

CodexRunner::~CodexRunner() = default;

// Example: id T, no model, effort high and mode Edits give: exec resume T --json
// --skip-git-repo-check -m DefaultModel -c model_reasoning_effort="high" -c
// sandbox_mode="workspace-write" -.
QStringList CodexRunner::arguments(
    const std::optional<QString> &conversationID, const AgentOptions &options)
{
    QStringList args{QStringLiteral("exec")};
    if (conversationID)
        args << QStringLiteral("resume") << *conversationID;
    args << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check")
         << QStringLiteral("-m") << options.model.value_or(QString::fromLatin1(DefaultModel));
    if (options.effort)
        args << QStringLiteral("-c")
             << QStringLiteral("model_reasoning_effort=\"%1\"").arg(*options.effort);
    // Manual and Plan run read-only, Edits and Auto may write inside the workspace, and Full
    // bypasses both approvals and the sandbox.
    switch (options.mode) {
    case AgentMode::Manual:
    case AgentMode::Plan:
        args << QStringLiteral("-c") << QStringLiteral("sandbox_mode=\"read-only\"");
        break;
    case AgentMode::Edits:
    case AgentMode::Auto:
        args << QStringLiteral("-c") << QStringLiteral("sandbox_mode=\"workspace-write\"");
        break;
    case AgentMode::Full:
        args << QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
        break;
    }
    // The final '-' makes the tool read the prompt from standard input, which send writes and then
    // closes.
    args << QStringLiteral("-");
    return args;
}

void CodexRunner::send(const QString &text)
{
    // Cleared for each prompt, so a failure recorded in the previous turn does not end this one.
    m_failedMessage.reset();
    // A new process is started for every prompt.
    Result<ProcessHandle> started = startToolProcess(this,
        QStringLiteral("codex"),
        QStringLiteral("codex コマンドが見つかりません。Codex CLI を入れてください"),
        arguments(m_conversationID, m_options),
        m_directory);
    if (!started) {
        deliver(AgentEvent::failed(started.error()));
        return;
    }
    // Assigning drops any previous handle, which is deleted later; that process's late exit report
    // then no longer matches m_process.
    m_process = std::move(started).value();
    m_process->write(text);
    // Closing the input ends the prompt, so the process works on this text alone.
    m_process->closeInput();
}

void CodexRunner::stop()
{
    // Set first, so the exit of a running process reports the stop text instead of a failure
    // status.
    m_failedMessage = kStopped;
    if (!m_process)
        return;
    if (m_process->isRunning()) {
        m_process->terminate(); // its exit ends the turn with the stop text
        return;
    }
    // Still starting or already exited but not yet reported: end the turn here, exactly once,
    // and let the late exit report of that process find it is no longer ours.
    m_process.reset();
    deliver(AgentEvent::turnEnded(kStopped));
}

void CodexRunner::processEnded(LineProcess *process, int status, const QString &stderrTail)
{
    // Exits of processes that were replaced, or reset by stop, are ignored, so each turn ends
    // exactly once.
    if (m_process.get() != process)
        return;
    m_process.reset();
    std::optional<QString> error = m_failedMessage;
    // Example: with no recorded failure, status 2 gives the exit text with (2) and the stderr
    // tail. Status 0 ends the turn with no message.
    if (!error && status != 0)
        error = QStringLiteral("Codex が終了しました（%1）\n").arg(status) + stderrTail;
    deliver(AgentEvent::turnEnded(error));
}

void CodexRunner::handle(const QString &line)
{
    // Lines that do not parse as an object with a string type are skipped.
    const auto object = Json::parseObject(line.toUtf8());
    if (!object)
        return;
    const QJsonValue type = object->value(QStringLiteral("type"));
    if (!type.isString())
        return;
    const QString t = type.toString();
    if (t == QStringLiteral("thread.started")) {
        const QJsonValue id = object->value(QStringLiteral("thread_id"));
        if (id.isString()) {
            // Kept so that the next prompt's arguments resume this thread.
            m_conversationID = id.toString();
            deliver(AgentEvent::conversationID(id.toString()));
        }
    } else if (t == QStringLiteral("item.started") || t == QStringLiteral("item.completed")) {
        const QJsonValue item = object->value(QStringLiteral("item"));
        if (item.isObject())
            handleItem(item.toObject(), t == QStringLiteral("item.completed"));
    } else if (t == QStringLiteral("turn.failed")) {
        const QJsonObject error = object->value(QStringLiteral("error")).toObject();
        // The failure is only recorded here; the turn ends when the process exits, and the message
        // is delivered then.
        m_failedMessage = Json::textOr(
            error, QStringLiteral("message"), QStringLiteral("うまくいきませんでした"));
    } else if (t == QStringLiteral("error")) {
        const QJsonValue message = object->value(QStringLiteral("message"));
        if (message.isString())
            m_failedMessage = message.toString();
    }
}

void CodexRunner::handleItem(const QJsonObject &item, bool completed)
{
    const QJsonValue idValue = item.value(QStringLiteral("id"));
    // An item without a string id gets a fresh UUID on each call.
    const QString id =
        idValue.isString() ? idValue.toString() : Json::uuidString(QUuid::createUuid());
    const QString type = Json::textOr(item, QStringLiteral("type"));
    if (type == QStringLiteral("agent_message")) {
        const QString text = Json::textOr(item, QStringLiteral("text"));
        // Only the completed message becomes a text event, and only when it is not empty.
        if (completed && !text.isEmpty())
            deliver(AgentEvent::textEvent(text));
    } else if (type == QStringLiteral("command_execution")) {
        if (!completed) {
            deliver(AgentEvent::tool(
                id, QStringLiteral("コマンド"), Json::textOr(item, QStringLiteral("command")), {}));
        } else {
            const QJsonValue code = item.value(QStringLiteral("exit_code"));
            // A tool fails only on a whole, nonzero exit code. For example, 1 is a failure, while
            // 0, 1.5 or a missing code count as success.
            const bool failed = code.isDouble() && code.toDouble() == std::floor(code.toDouble())
                && code.toDouble() != 0;
            deliver(AgentEvent::toolDone(id, !failed));
        }
    } else if (type == QStringLiteral("file_change")) {
        // File changes are reported only on completion, as a tool event and its done event
        // together. The file names are joined into the detail, and the full paths become the
        // files.
        if (!completed)
            return;
        QStringList paths, names;
        for (const QJsonValue &change : item.value(QStringLiteral("changes")).toArray()) {
            const QJsonValue path = change.toObject().value(QStringLiteral("path"));
            if (!path.isString())
                continue;
            paths << path.toString();
            names << QFileInfo(path.toString()).fileName();
        }
        deliver(AgentEvent::tool(
            id, QStringLiteral("ファイルの変更"), names.join(QStringLiteral("、")), paths));
        deliver(AgentEvent::toolDone(
            id, Json::textOr(item, QStringLiteral("status")) != QStringLiteral("failed")));
    } else if (type == QStringLiteral("web_search")) {
        // Searches and MCP calls always complete as successes.
        if (!completed)
            deliver(AgentEvent::tool(
                id, QStringLiteral("検索"), Json::textOr(item, QStringLiteral("query")), {}));
        else
            deliver(AgentEvent::toolDone(id, true));
    } else if (type == QStringLiteral("mcp_tool_call")) {
        if (!completed)
            deliver(AgentEvent::tool(id,
                Json::textOr(item, QStringLiteral("tool"), QStringLiteral("ツール")),
                Json::textOr(item, QStringLiteral("server")),
                {}));
        else
            deliver(AgentEvent::toolDone(id, true));
    }
}
