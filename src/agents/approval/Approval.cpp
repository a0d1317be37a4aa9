/*
 * Builds the extra arguments for a claude chat. It starts the shared approval server, then gives
 * an inline MCP configuration that runs this same executable with --mcp-approval, the server's
 * path and the chat's id. When asks is set, it names that server's approve tool as the permission
 * prompt tool.
 */
#include "agents/approval/Approval.h"

#include "agents/approval/ApprovalServer.h"
#include "platform/Json.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

QString executablePath()
{
    // Without an application object, the path comes from resolving /proc/self/exe. If that fails,
    // the result is empty and claudeArguments returns nothing.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

namespace Approval {

QStringList claudeArguments(const QUuid &session, bool asks)
{
    const QString executable = executablePath();
    if (executable.isEmpty())
        return {};
    ApprovalServer *server = ApprovalServer::shared();
    server->start();
    const QJsonObject config{
        {QStringLiteral("mcpServers"),
            QJsonObject{{QStringLiteral("vorezara"),
                QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("stdio")},
                    {QStringLiteral("command"), executable},
                    {QStringLiteral("args"),
                        QJsonArray{QStringLiteral("--mcp-approval"),
                            server->path(),
                            Json::uuidString(session)}},
                }}}},
    };
    QStringList arguments{QStringLiteral("--mcp-config"), QString::fromUtf8(Json::compact(config))};
    if (asks)
        arguments << QStringLiteral("--permission-prompt-tool")
                  << QStringLiteral("mcp__vorezara__approve");
    return arguments;
}

} // namespace Approval
