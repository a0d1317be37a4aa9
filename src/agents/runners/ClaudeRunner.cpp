/*
 * Runs the claude command-line tool as one long-lived process per chat. send starts the process
 * when none is running and writes each prompt as a stream-JSON user line. handleLine turns each
 * JSON output line into AgentEvents: text, tool calls, tool results, the conversation id and the
 * turn's end. m_turnOpen and m_backgroundTasks record whether work is in flight, so suspend only
 * releases an idle process and processExited only reports an exit that cuts an open turn short.
 * Every process callback checks that its process is still m_process, so a released or replaced
 * process never reports into the runner.
 */
#include "agents/runners/ClaudeRunner.h"

#include "agents/approval/Approval.h"
#include "agents/process/LineProcess.h"
#include "agents/process/ShellEnvironment.h"
#include "agents/runners/DescribeTool.h"
#include "platform/Json.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <cstdio>

namespace {

// Tool names with this prefix are shown under one shared tool name, with the rest of the name
// moved into the detail; see emitTool.
const QString kChromePrefix = QStringLiteral("mcp__claude-in-chrome__");

// A function-local static holds the approval-argument builder for all runners, so
// setApprovalArguments changes it for every runner that starts afterwards; it begins as
// Approval::claudeArguments.
ClaudeRunner::ApprovalArguments &approvalArguments()
{
    static ClaudeRunner::ApprovalArguments builder = &Approval::claudeArguments;
    return builder;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A missing or non-object member yields an empty array, so callers can iterate without checking.
QJsonArray contentOf(const QJsonObject &line)
{
    return line.value(u"message").toObject().value(u"content").toArray();
}

} // namespace

ClaudeRunner::ClaudeRunner(const QUuid &session,
    const QString &directory,
    const std::optional<QString> &conversationID,
    const AgentOptions &options,
    QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_directory(directory)
    , m_conversationID(conversationID)
    , m_originalConversationID(conversationID)
    , m_options(options)
{
}

ClaudeRunner::~ClaudeRunner()
{
    // Cleared before anything else, so no event from here on reaches the listener.
    onEvent = nullptr;
    // A still-running process is handed to the application and terminated rather than deleted
    // along with this runner as its child.
    releaseProcess();
}

void ClaudeRunner::setApprovalArguments(ApprovalArguments builder)
{
    // A null builder restores the default, so whatever was set can be undone.
    approvalArguments() =
        builder ? std::move(builder) : ApprovalArguments(&Approval::claudeArguments);
}

QString ClaudeRunner::permissionMode(AgentMode mode)
{
    switch (mode) {
    case AgentMode::Manual:
        return QStringLiteral("manual");
    case AgentMode::Edits:
        return QStringLiteral("acceptEdits");
    case AgentMode::Plan:
        return QStringLiteral("plan");
    case AgentMode::Auto:
        return QStringLiteral("auto");
    case AgentMode::Full:
        return QStringLiteral("bypassPermissions");
    }
    // Reached only for a value outside the enum; it falls back to the same value as Manual.
    return QStringLiteral("manual");
}

bool ClaudeRunner::asksForApproval(AgentMode mode)
{
    // Plan and Full answer false; the approval builder receives this flag together with the
    // session id.
    return mode != AgentMode::Plan && mode != AgentMode::Full;
}

QStringList ClaudeRunner::arguments() const
{
    QStringList args{QStringLiteral("-p"),
        QStringLiteral("--input-format"),
        QStringLiteral("stream-json"),
        QStringLiteral("--output-format"),
        QStringLiteral("stream-json"),
        QStringLiteral("--verbose"),
        QStringLiteral("--permission-mode"),
        permissionMode(m_options.mode)};
    // The builder's arguments follow the fixed flags; they depend on the session and on whether
    // this mode asks for approval.
    args += approvalArguments()(m_session, asksForApproval(m_options.mode));
    if (m_options.model)
        args << QStringLiteral("--model") << *m_options.model;
    if (m_options.effort)
        args << QStringLiteral("--effort") << *m_options.effort;
    if (m_options.chrome)
        args << QStringLiteral("--chrome");
    // Example: a runner made with id A and fork set passes --resume A --fork-session. After init
    // reports a new id B, the next start passes only --resume B.
    if (m_conversationID) {
        args << QStringLiteral("--resume") << *m_conversationID;
        // Forking again at a later resume would branch off the branch and lose the replies
        // given since; only the conversation the chat came with is forked.
        if (m_options.fork && m_conversationID == m_originalConversationID)
            args << QStringLiteral("--fork-session");
    }
    return args;
}

bool ClaudeRunner::hasRunningProcess() const
{
    // m_process is a QPointer, so it reads null once the LineProcess is deleted; a process that is
    // set but has exited counts as not running.
    return m_process && m_process->isRunning();
}

qint64 ClaudeRunner::processId() const
{
    // 0 when there is no process.
    return m_process ? m_process->processId() : 0;
}

// The new LineProcess is a child of this runner and becomes m_process only once it has started. A
// missing executable or a failed start delivers a failed event and leaves m_process as it was.
void ClaudeRunner::start()
{
    const std::optional<QString> executable = ShellEnvironment::find(QStringLiteral("claude"));
    if (!executable) {
        deliver(AgentEvent::failed(
            QStringLiteral("claude コマンドが見つかりません。Claude Code を入れてください")));
        return;
    }
    auto *process = new LineProcess(*executable, arguments(), m_directory, this);
    QPointer<ClaudeRunner> self(this);
    // Lines from a process that has since been released or replaced are dropped; the QPointer
    // covers a runner that has been deleted.
    process->onLine = [self, process](const QString &line) {
        if (self && self->m_process == process)
            self->handleLine(line);
    };
    // An exit from a process that is no longer ours is only cleaned up, so a stopped or replaced
    // process ends without reporting a turn end.
    process->onExit = [self, process](int status, const QString &tail) {
        if (self && self->m_process == process)
            self->processExited(process, status, tail);
        else
            process->deleteLater();
    };
    const Result<void> started = process->run();
    if (!started) {
        process->deleteLater();
        deliver(AgentEvent::failed(QStringLiteral("起動できませんでした：") + started.error()));
        return;
    }
    // Done only after a successful start, so a failed start leaves the old handle in place for its
    // exit report.
    releaseProcess(); // a process that ended without reporting yet is replaced
    m_process = process;
}

void ClaudeRunner::send(const QString &text)
{
    log(QStringLiteral("send running=") + boolText(hasRunningProcess()));
    // A process that is missing or has exited is started afresh; when a conversation id is known,
    // the new process resumes it.
    if (!hasRunningProcess())
        start();
    log(QStringLiteral("started running=") + boolText(hasRunningProcess()));
    // The turn counts as open even when the start failed and m_process is null, so a following
    // stop still delivers the stop text.
    m_turnOpen = true;
    if (!m_process)
        return;
    // The message has the shape {type: user, message: {role: user, content: [{type: text,
    // text}]}}, which matches the stream-json input format given at start.
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("message"),
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                {QStringLiteral("content"),
                    QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                        {QStringLiteral("text"), text}}}}}}};
    m_process->write(QString::fromUtf8(Json::compact(message)));
}

void ClaudeRunner::releaseProcess()
{
    // m_process is cleared first, so the process's own callbacks, which compare against m_process,
    // ignore it from here on.
    LineProcess *process = m_process;
    m_process = nullptr;
    if (!process)
        return;
    // An ended process needs no terminating; it is deleted from the event loop.
    if (!process->isRunning()) {
        process->deleteLater();
        return;
    }
    // The process is no longer ours to report on, but it must still be interrupted and reaped:
    // it outlives this runner under the application and deletes itself when it ends.
    process->setParent(QCoreApplication::instance());
    process->terminate();
}

void ClaudeRunner::stop()
{
    // The background count is reset because the process that ran those tasks is gone. The stop
    // text goes out only when a turn was open, so stopping an idle runner stays silent.
    releaseProcess();
    m_backgroundTasks = 0;
    if (m_turnOpen) {
        m_turnOpen = false;
        deliver(AgentEvent::turnEnded(QStringLiteral("止めました")));
    }
}

void ClaudeRunner::suspend()
{
    log(QStringLiteral("suspend turnOpen=%1 background=%2 running=%3")
            .arg(boolText(m_turnOpen))
            .arg(m_backgroundTasks)
            .arg(boolText(hasRunningProcess())));
    // An open turn or running background tasks keep the process alive. Only an idle process is
    // released, and the next send starts a new one that resumes the conversation.
    if (m_turnOpen || m_backgroundTasks != 0)
        return;
    releaseProcess();
}

void ClaudeRunner::processExited(LineProcess *process, int status, const QString &stderrTail)
{
    // Called only for the current process, because the exit callback filters the others out.
    m_process = nullptr;
    process->deleteLater();
    m_backgroundTasks = 0;
    // An exit between turns is silent; the next send starts a new process.
    if (!m_turnOpen)
        return;
    m_turnOpen = false;
    // A clean exit ends the turn with no message. Any other status puts the status and the stderr
    // tail into the message; for example, status 1 gives the exit text with (1), followed by the
    // tail.
    if (status == 0)
        deliver(AgentEvent::turnEnded());
    else
        deliver(AgentEvent::turnEnded(
            QStringLiteral("Claude Code が終了しました（%1）\n").arg(status) + stderrTail));
}

void ClaudeRunner::handleLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    // Anything that is not a JSON object with a string type is ignored, including other output of
    // the tool.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    const QJsonValue typeValue = object.value(u"type");
    if (!typeValue.isString())
        return;
    const QString type = typeValue.toString();
    const QJsonValue subtypeValue = object.value(u"subtype");
    const QString subtype = subtypeValue.isString() ? subtypeValue.toString() : QString();

    // Logging only. It lists the block types of the line, and for subtypes mentioning task it also
    // logs the line's first 400 characters.
    if (logging()) {
        QStringList blocks;
        for (const QJsonValue &block : contentOf(object)) {
            const QJsonValue blockType = block.toObject().value(u"type");
            if (blockType.isString())
                blocks << u'"' + blockType.toString() + u'"';
        }
        log(QStringLiteral("line type=%1 subtype=%2 blocks=[%3] turnOpen=%4")
                .arg(type,
                    subtypeValue.isString() ? subtype : QStringLiteral("-"),
                    blocks.join(QStringLiteral(", ")),
                    boolText(m_turnOpen)));
        if (subtype.contains(u"task"))
            log(QStringLiteral("  ") + line.left(400));
    }

    if (type == u"system") {
        if (subtype == u"background_tasks_changed") {
            // The count is the size of the tasks array in the latest report. A nonzero count keeps
            // suspend from releasing the process.
            m_backgroundTasks = int(object.value(u"tasks").toArray().size());
        } else if (subtype == u"init") {
            const QJsonValue session = object.value(u"session_id");
            // Storing the id makes the next start resume it. Once it differs from the original id,
            // later starts also stop asking for a fork.
            if (session.isString()) {
                m_conversationID = session.toString();
                deliver(AgentEvent::conversationID(session.toString()));
            }
        }
    } else if (type == u"assistant") {
        // Any assistant line marks the turn open, even without a preceding send, so the result or
        // exit that follows is reported.
        m_turnOpen = true;
        const QJsonValue model = object.value(u"message").toObject().value(u"model");
        // Model names that begin with '<' are not reported.
        if (model.isString() && !model.toString().startsWith(u'<'))
            deliver(AgentEvent::modelObserved(model.toString()));
        for (const QJsonValue &value : contentOf(object)) {
            const QJsonObject block = value.toObject();
            const QString blockType = block.value(u"type").toString();
            if (blockType == u"text") {
                const QJsonValue text = block.value(u"text");
                // Empty text blocks produce no event.
                if (text.isString() && !text.toString().isEmpty())
                    deliver(AgentEvent::textEvent(text.toString()));
            } else if (blockType == u"tool_use") {
                emitTool(block);
            }
        }
    } else if (type == u"user") {
        // Tool results arrive in user lines. Each tool_result with a string tool_use_id ends the
        // matching tool, which counts as failed only when is_error is exactly true.
        for (const QJsonValue &value : contentOf(object)) {
            const QJsonObject block = value.toObject();
            const QJsonValue id = block.value(u"tool_use_id");
            if (block.value(u"type").toString() == u"tool_result" && id.isString())
                deliver(AgentEvent::toolDone(
                    id.toString(), block.value(u"is_error") != QJsonValue(true)));
        }
    } else if (type == u"result") {
        // A result line closes the turn. When is_error is true, its result string, or a fallback
        // text, becomes the turn's message.
        m_turnOpen = false;
        if (object.value(u"is_error") == QJsonValue(true)) {
            const QJsonValue result = object.value(u"result");
            deliver(AgentEvent::turnEnded(
                result.isString() ? result.toString() : QStringLiteral("うまくいきませんでした")));
        } else {
            deliver(AgentEvent::turnEnded());
        }
    }
}

void ClaudeRunner::emitTool(const QJsonObject &block)
{
    // The detail and the file paths come from describeTool over the block's input. A missing name
    // becomes a generic label, and a missing id is replaced by a fresh UUID.
    const ToolDescription description = describeTool(block.value(u"input").toObject(), m_directory);
    const QJsonValue nameValue = block.value(u"name");
    QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("ツール");
    QString detail = description.detail;
    // Example: the prefix followed by navigate, with detail x, gives the detail 'navigate x'; with
    // no detail the detail is just 'navigate'.
    if (name.startsWith(kChromePrefix)) {
        const QString action = name.mid(kChromePrefix.size());
        detail = detail.isEmpty() ? action : action + u' ' + detail;
        name = QStringLiteral("Chrome");
    }
    const QJsonValue id = block.value(u"id");
    deliver(AgentEvent::tool(id.isString() ? id.toString() : Json::uuidString(QUuid::createUuid()),
        name,
        detail,
        description.files));
}

bool ClaudeRunner::logging()
{
    // Read once per run of the program, so setting the variable after the first call has no
    // effect.
    static const bool on = qEnvironmentVariableIsSet("VOREZARA_AGENT_LOG");
    return on;
}

void ClaudeRunner::log(const QString &message)
{
    if (!logging())
        return;
    // Example line: 'agent 14:03:27 send running=false'. It is flushed at once so lines appear
    // immediately and in order.
    const QByteArray line = (QStringLiteral("agent ")
        + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + u' ' + message + u'\n')
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
