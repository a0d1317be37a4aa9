/*
 * Runs as a helper process that speaks MCP over stdin and stdout as newline-delimited JSON-RPC. It
 * answers initialize, tools/list and ping itself. Each tools/call is relayed over a fresh
 * Unix-socket connection to the application's approval server, and the reply is written to stdout.
 * runIfRequested finds --mcp-approval with its socket path and session in argv, serves until input
 * ends, then exits the process.
 */
#include "agents/approval/ApprovalMCPServer.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/approval/TerminalTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// These are the results given when the application cannot be reached. A terminal tool gets an
// error text, and approve gets a deny decision in the JSON shape its answers take.
const QString kUnreachableTerminal =
    QStringLiteral("VO REZARA に届きませんでした（VO REZARA が動いているか確かめてください）");
const QString kUnreachableApproval =
    QStringLiteral(R"({"behavior":"deny","message":"VO REZARA に確認できませんでした"})");

// The application's answer echoes the tool input (at most one request line), so this is ample.
constexpr qsizetype kMaxAnswerBytes = 4 * ApprovalServer::MaxLineBytes;

// Retries on EINTR. It stops quietly on any other error or on a zero-byte write, and the rest of
// the bytes are then lost.
void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

// For example, id 7 encodes as "[7]" and becomes "7", and id "a" encodes as ["a"] and becomes "a"
// with its quotes.
QByteArray compactValue(const QJsonValue &value)
{
    // QJsonDocument takes only arrays and objects; unwrap a one-element array.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

class Helper
{
public:
    Helper(const QString &socketPath, const QString &session)
        : m_socketPath(socketPath)
        , m_session(session)
    {
    }

    // Splits the input into lines across 64 KiB reads, with pending holding the unfinished line.
    // Once a line grows past MaxMessageBytes it is dropped whole: pending is emptied and skipping
    // ignores bytes up to the next newline. Lines within the limit are handled in order. The loop
    // returns 0 at end of input or on a read error.
    int serve(int in, int out)
    {
        m_out = out;
        QByteArray pending;
        bool skipping = false; // inside a line past the size limit
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            qsizetype start = 0;
            for (qsizetype i = 0; i < n; ++i) {
                if (chunk[i] != '\n')
                    continue;
                if (!skipping) {
                    pending.append(chunk + start, i - start);
                    // A line finished in this chunk is dropped here when its earlier bytes plus
                    // the new ones pass the limit.
                    if (pending.size() <= ApprovalMCPServer::MaxMessageBytes)
                        handle(pending);
                }
                pending.clear();
                skipping = false;
                start = i + 1;
            }
            if (!skipping)
                pending.append(chunk + start, n - start);
            if (pending.size() > ApprovalMCPServer::MaxMessageBytes) {
                pending = QByteArray();
                skipping = true;
            }
        }
        // A last line without a trailing newline is still handled at end of input.
        if (!skipping && !pending.isEmpty())
            handle(pending);
        return 0;
    }

private:
    void handle(const QByteArray &line)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return;
        const QJsonObject message = doc.object();
        // A message without an id is a notification and gets no reply.
        if (!message.contains(QStringLiteral("id")))
            return; // a notification
        const QJsonValue id = message.value(QStringLiteral("id"));
        const QJsonValue methodValue = message.value(QStringLiteral("method"));
        const QString method = methodValue.isString() ? methodValue.toString() : QString();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();

        if (method == QLatin1String("initialize")) {
            // Echoes the client's protocol version when it is a string, and otherwise answers
            // 2024-11-05.
            const QJsonValue version = params.value(QStringLiteral("protocolVersion"));
            respond(id,
                QJsonObject{
                    {QStringLiteral("protocolVersion"),
                        version.isString() ? version.toString() : QStringLiteral("2024-11-05")},
                    {QStringLiteral("capabilities"),
                        QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                    {QStringLiteral("serverInfo"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("vorezara")},
                            {QStringLiteral("version"), QStringLiteral("1")}}},
                });
        } else if (method == QLatin1String("tools/list")) {
            QJsonArray tools{approveTool()};
            for (const QJsonValue &tool : TerminalTools::definitions())
                tools.append(tool);
            respond(id, QJsonObject{{QStringLiteral("tools"), tools}});
        } else if (method == QLatin1String("tools/call")) {
            respond(id, relay(params));
        } else if (method == QLatin1String("ping")) {
            respond(id, QJsonObject());
        } else {
            // Any other method gets the JSON-RPC method-not-found error, -32601, with the
            // request's id.
            write(id, "\"error\":{\"code\":-32601,\"message\":\"unknown method\"}");
        }
    }

    static QJsonObject approveTool()
    {
        const auto type = [](const char *name) {
            return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(name)}};
        };
        return QJsonObject{
            {QStringLiteral("name"), QStringLiteral("approve")},
            {QStringLiteral("description"),
                QStringLiteral("VO REZARA のチャットで、使う人にツールの実行を許可するか聞く")},
            {QStringLiteral("inputSchema"),
                QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("object")},
                    {QStringLiteral("properties"),
                        QJsonObject{{QStringLiteral("tool_name"), type("string")},
                            {QStringLiteral("input"), type("object")},
                            {QStringLiteral("tool_use_id"), type("string")}}},
                    {QStringLiteral("required"),
                        QJsonArray{QStringLiteral("tool_name"), QStringLiteral("input")}},
                }},
        };
    }

    QJsonObject relay(const QJsonObject &params) const
    {
        QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
        const QJsonValue nameValue = params.value(QStringLiteral("name"));
        // A call with no string name is treated as approve.
        const QString name =
            nameValue.isString() ? nameValue.toString() : QStringLiteral("approve");

        if (TerminalTools::names().contains(name)) {
            const std::optional<QByteArray> answer = exchange(QJsonObject{
                {QStringLiteral("op"), name},
                {QStringLiteral("session"), m_session},
                {QStringLiteral("arguments"), arguments},
            });
            // The answer starts as unreachable and an error. A reply that lacks a string text or a
            // bool isError keeps that field's default.
            QString text = kUnreachableTerminal;
            bool isError = true;
            if (answer) {
                const QJsonDocument doc = QJsonDocument::fromJson(*answer);
                const QJsonValue t = doc.object().value(QStringLiteral("text"));
                const QJsonValue e = doc.object().value(QStringLiteral("isError"));
                if (t.isString())
                    text = t.toString();
                if (e.isBool())
                    isError = e.toBool();
            }
            return QJsonObject{{QStringLiteral("content"), textContent(text)},
                {QStringLiteral("isError"), isError}};
        }

        // The approve path adds the session, replacing any session key in the tool's arguments.
        // The application's raw answer line becomes the tool's text.
        arguments.insert(QStringLiteral("session"), m_session);
        const std::optional<QByteArray> answer = exchange(arguments);
        return QJsonObject{{QStringLiteral("content"),
            textContent(answer ? QString::fromUtf8(*answer) : kUnreachableApproval)}};
    }

    static QJsonArray textContent(const QString &text)
    {
        return QJsonArray{QJsonObject{
            {QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
    }

    // One request over one connection; blocks until the application answers, for as long as
    // the user takes. Nothing when the application cannot be reached or closes unanswered.
    std::optional<QByteArray> exchange(const QJsonObject &request) const
    {
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
        // The application refuses longer lines; do not send what it would only drop.
        if (line.size() > ApprovalServer::MaxLineBytes)
            return std::nullopt;
        const std::optional<sockaddr_un> addr = ApprovalServer::address(m_socketPath);
        if (!addr)
            return std::nullopt;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        int rc;
        do
            rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr);
        while (rc != 0 && errno == EINTR);
        std::optional<QByteArray> answer;
        // The answer is read only if both the connect and the write succeeded, and it is capped at
        // kMaxAnswerBytes. The socket is closed on every path once it has been created.
        if (rc == 0 && ApprovalServer::writeLine(fd, line))
            answer = ApprovalServer::readLine(fd, kMaxAnswerBytes);
        ::close(fd);
        return answer;
    }

    void respond(const QJsonValue &id, const QJsonObject &result)
    {
        write(id, "\"result\":" + QJsonDocument(result).toJson(QJsonDocument::Compact));
    }

    // Key order as the clients print it: jsonrpc, id, then the result or error.
    void write(const QJsonValue &id, const QByteArray &tail)
    {
        // The id is written as compact JSON, so a number or a string id goes back exactly as the
        // client sent it.
        writeAll(m_out, "{\"jsonrpc\":\"2.0\",\"id\":" + compactValue(id) + ',' + tail + "}\n");
    }

    QString m_socketPath;
    QString m_session;
    // Standard output by default. serve sets it to the descriptor it is given.
    int m_out = 1;
};

} // namespace

namespace ApprovalMCPServer {

void runIfRequested(int argc, char **argv)
{
    // i + 2 < argc makes sure both values after the flag exist. With argc 4 and the flag in
    // argv[1], i is 1 and 3 < 4. A flag with fewer values after it is ignored. run never returns,
    // so only the first match counts.
    for (int i = 1; i + 2 < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp-approval") == 0)
            run(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    }
}

void run(const QString &socketPath, const QString &session)
{
    // The helper lives in its own scope so its destructor runs before std::exit, which does not
    // unwind this frame.
    int status;
    {
        Helper helper(socketPath, session);
        status = helper.serve(STDIN_FILENO, STDOUT_FILENO);
    }
    std::exit(status);
}

} // namespace ApprovalMCPServer
