/*
 * Drives the agy command-line tool as a conversation: each user message goes to its standard input
 * as one compact JSON line, and each line it prints is parsed as a JSON event and turned into an
 * AgentEvent. send() starts a process when none is running, and the arguments carry the latest
 * conversation ID taken from an init event, so a restarted process resumes the same conversation.
 * m_turnOpen marks a turn awaiting its end: a result event closes it, while stop() and the
 * process's end deliver turnEnded only if it is still open. Step keys join a random per-runner
 * tag, the turn number and the step index, keeping steps of different turns apart.
 */
#include "agents/runners/AntigravityRunner.h"

#include "agents/runners/DescribeTool.h"
#include "platform/Json.h"

#include <QJsonObject>
#include <QUuid>

#include <cmath>

AntigravityRunner::AntigravityRunner(const QString &directory,
    const std::optional<QString> &conversationID,
    const AgentOptions &options,
    QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_conversationID(conversationID)
    , m_options(options)
    , m_runnerTag(QUuid::createUuid().toString(QUuid::Id128).left(8))
{
}

AntigravityRunner::~AntigravityRunner() = default;

QStringList AntigravityRunner::arguments(
    const std::optional<QString> &conversationID, const AgentOptions &options)
{
    QStringList args{QStringLiteral("--input-format"),
        QStringLiteral("stream-json"),
        QStringLiteral("--output-format"),
        QStringLiteral("stream-json")};
    // Manual adds no flag, so the tool's own default mode applies.
    switch (options.mode) {
    case AgentMode::Manual:
        break;
    case AgentMode::Edits:
        args << QStringLiteral("--mode") << QStringLiteral("accept-edits");
        break;
    case AgentMode::Plan:
        args << QStringLiteral("--mode") << QStringLiteral("plan");
        break;
    case AgentMode::Auto:
        args << QStringLiteral("--mode") << QStringLiteral("auto");
        break;
    case AgentMode::Full:
        args << QStringLiteral("--dangerously-skip-permissions");
        break;
    }
    if (conversationID)
        args << QStringLiteral("--conversation") << *conversationID;
    if (options.model)
        args << QStringLiteral("--model") << *options.model;
    if (options.effort)
        args << QStringLiteral("--effort") << *options.effort;
    // The prompt is given as an empty -p value; message text arrives later through send().
    args << QStringLiteral("-p=");
    return args;
}

void AntigravityRunner::start()
{
    Result<ProcessHandle> started = startToolProcess(this,
        QStringLiteral("agy"),
        QStringLiteral("agy コマンドが見つかりません。Antigravity のCLIを入れてください"),
        arguments(m_conversationID, m_options),
        m_directory);
    // A failed start leaves m_process empty, which send() checks after opening the turn.
    if (!started) {
        deliver(AgentEvent::failed(started.error()));
        return;
    }
    m_process = std::move(started).value();
}

void AntigravityRunner::send(const QString &text)
{
    // Restarts a process that ended or was let go by suspend(), resuming via the stored
    // conversation ID.
    if (!m_process || !m_process->isRunning())
        start();
    // The turn advances before the write, so step keys of this reply carry the new number.
    ++m_turn;
    m_turnOpen = true;
    if (!m_process)
        return;
    // Sent as {"event":"user","message":{"content":text}} on one line.
    const QJsonObject message{{QStringLiteral("event"), QStringLiteral("user")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), text}}}};
    m_process->write(QString::fromUtf8(Json::compact(message)));
}

void AntigravityRunner::endProcess()
{
    if (!m_process)
        return;
    m_process->terminate();
    // The later exit report belongs to a process we let go; the handle terminates it fully.
    m_process.reset();
}

void AntigravityRunner::stop()
{
    endProcess();
    if (m_turnOpen) {
        m_turnOpen = false;
        deliver(AgentEvent::turnEnded(QStringLiteral("止めました")));
    }
}

void AntigravityRunner::suspend()
{
    // Mid-turn the process is kept, so a reply in progress is not cut off.
    if (m_turnOpen)
        return;
    endProcess();
}

void AntigravityRunner::processEnded(LineProcess *process, int status, const QString &stderrTail)
{
    // An exit report from a process already released by endProcess() or replaced by a later start
    // is ignored.
    if (m_process.get() != process)
        return;
    m_process.reset();
    if (!m_turnOpen)
        return;
    m_turnOpen = false;
    // A non-zero status becomes a message with the status and the stderr tail on the following
    // lines.
    if (status != 0)
        deliver(AgentEvent::turnEnded(
            QStringLiteral("Antigravity が終了しました（%1）\n").arg(status) + stderrTail));
    else
        deliver(AgentEvent::turnEnded());
}

QString AntigravityRunner::stepKey(const QString &index) const
{
    // For example, tag "1a2b3c4d", turn 3 and index "5" give "1a2b3c4d.3.5".
    return m_runnerTag + u'.' + QString::number(m_turn) + u'.' + index;
}

void AntigravityRunner::handle(const QString &line)
{
    const auto object = Json::parseObject(line.toUtf8());
    if (!object)
        return;
    const QJsonValue eventValue = object->value(QStringLiteral("event"));
    if (!eventValue.isString())
        return;
    const QString event = eventValue.toString();

    if (event == QStringLiteral("init")) {
        const QJsonObject init = object->value(QStringLiteral("init")).toObject();
        const QJsonValue model = init.value(QStringLiteral("model"));
        if (model.isString())
            deliver(AgentEvent::modelObserved(model.toString()));
        // The top-level ID is preferred; the one inside init is used only when that is null, and
        // with neither the stored ID stays.
        QString id = Json::textOr(*object, QStringLiteral("conversation_id"));
        if (id.isNull())
            id = Json::textOr(init, QStringLiteral("conversation_id"));
        if (id.isNull())
            return;
        m_conversationID = id;
        deliver(AgentEvent::conversationID(id));
    } else if (event == QStringLiteral("step_update")) {
        const QJsonValue stepValue = object->value(QStringLiteral("step_update"));
        if (!stepValue.isObject())
            return;
        const QJsonObject step = stepValue.toObject();
        const QJsonValue index = step.value(QStringLiteral("step_index"));
        QString key;
        // A whole number such as 4.0 gives "4", while 2.5 stays "2.5"; a missing or non-number,
        // non-string index leaves the key empty.
        if (index.isDouble()) {
            const double d = index.toDouble();
            key = d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d);
        } else if (index.isString()) {
            key = index.toString();
        }
        const QString state = Json::textOr(step, QStringLiteral("state"));
        const QJsonValue type = step.value(QStringLiteral("step_type"));
        if (!type.isString())
            return;
        if (type.toString() == QStringLiteral("agent_response")) {
            const QString delta = Json::textOr(step, QStringLiteral("text_delta"));
            if (!delta.isEmpty())
                deliver(AgentEvent::textDelta(stepKey(key), delta));
        } else if (type.toString() == QStringLiteral("tool")) {
            const QJsonObject info = step.value(QStringLiteral("tool_info")).toObject();
            const QString name = Json::textOr(step,
                QStringLiteral("tool_name"),
                Json::textOr(info, QStringLiteral("name"), QStringLiteral("ツール")));
            // ACTIVE announces the tool with its described parameters; DONE marks success; ERROR
            // and both spellings of cancelled mark failure; other states are ignored.
            if (state == QStringLiteral("ACTIVE")) {
                const ToolDescription d =
                    describeTool(info.value(QStringLiteral("parameters")).toObject(), m_directory);
                deliver(AgentEvent::tool(stepKey(key), name, d.detail, d.files));
            } else if (state == QStringLiteral("DONE")) {
                deliver(AgentEvent::toolDone(stepKey(key), true));
            } else if (state == QStringLiteral("ERROR") || state == QStringLiteral("CANCELED")
                || state == QStringLiteral("CANCELLED")) {
                deliver(AgentEvent::toolDone(stepKey(key), false));
            }
        }
    } else if (event == QStringLiteral("result")) {
        // Closes the turn here, so a later process exit or stop() does not report it again.
        m_turnOpen = false;
        const QJsonObject result = object->value(QStringLiteral("result")).toObject();
        if (Json::textOr(result, QStringLiteral("status")) == QStringLiteral("SUCCESS"))
            deliver(AgentEvent::turnEnded());
        else
            deliver(AgentEvent::turnEnded(Json::textOr(
                result, QStringLiteral("error"), QStringLiteral("うまくいきませんでした"))));
    }
}
