/*
 * Builds the tool names and JSON Schema descriptions for three terminal tools that an MCP server
 * can list. names() holds the bare names, and askedElsewhere() holds the prefixed names of open
 * and read only. definitions() assembles each tool from the property() and tool() builders. It
 * then patches two of them: terminal_open gets a required list, and the key property of
 * terminal_send gets an enum.
 */
#include "agents/approval/TerminalTools.h"

#include <QJsonObject>

namespace {

// One schema property with a type and a description; the type is read as Latin-1, since only plain
// ASCII type names are passed.
QJsonObject property(const char *type, const QString &description)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
        {QStringLiteral("description"), description}};
}

// Every tool gets an object schema with properties only; a required list is added afterwards where
// wanted.
QJsonObject tool(const QString &name, const QString &description, const QJsonObject &properties)
{
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("inputSchema"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                {QStringLiteral("properties"), properties}}},
    };
}

// Shared by the terminal argument of terminal_send and terminal_read.
const QString kTerminalArgument = QStringLiteral(
    "terminal_open が返した番号かタブの名前。省けば、このチャットが最後に開いたタブ");

} // namespace

namespace TerminalTools {

const QSet<QString> &names()
{
    // Built once on first call, so the returned reference stays valid.
    static const QSet<QString> set{QStringLiteral("terminal_open"),
        QStringLiteral("terminal_send"),
        QStringLiteral("terminal_read")};
    return set;
}

const QSet<QString> &askedElsewhere()
{
    // Holds terminal_open and terminal_read but not terminal_send.
    static const QSet<QString> set{QStringLiteral("mcp__vorezara__terminal_open"),
        QStringLiteral("mcp__vorezara__terminal_read")};
    return set;
}

QJsonArray definitions()
{
    QJsonObject open = tool(QStringLiteral("terminal_open"),
        QStringLiteral(
            "VO REZARA の同じプロジェクトに、ターミナルのタブを開く（開く前に使う人に確認する）。"
            "対話で動くコマンドや、このチャットにない起動のしかたが要るとき（例：Claude in Chrome "
            "を使うための `claude --chrome`、ログインの対話が要る CLI）に使う。osascript "
            "などで外の Terminal.app を開かず、これを使うこと。開いたあとは terminal_send "
            "で打ち込み、terminal_read で画面を読む。返り値の "
            "terminal（番号）を次のツールに渡す。"),
        QJsonObject{
            {QStringLiteral("reason"),
                property("string",
                    QStringLiteral(
                        "なぜ別のタブが要るか（使う人への確認に出す。日本語で1〜2文）"))},
            {QStringLiteral("command"),
                property("string",
                    QStringLiteral(
                        "開いてすぐ流すコマンド（例：claude --chrome）。省けばシェルだけ開く"))},
            {QStringLiteral("title"),
                property("string", QStringLiteral("タブの名前（省けば「ターミナル（AI）」）"))},
        });
    // value() returns a copy, so the schema is taken out, given required ["reason"], and put back;
    // only terminal_open requires anything.
    QJsonObject schema = open.value(QStringLiteral("inputSchema")).toObject();
    schema.insert(QStringLiteral("required"), QJsonArray{QStringLiteral("reason")});
    open.insert(QStringLiteral("inputSchema"), schema);

    QJsonObject key = property("string", QStringLiteral("文字のあとに送る特別なキー"));
    // Limits key to these eight names.
    key.insert(QStringLiteral("enum"),
        QJsonArray{QStringLiteral("enter"),
            QStringLiteral("escape"),
            QStringLiteral("tab"),
            QStringLiteral("up"),
            QStringLiteral("down"),
            QStringLiteral("left"),
            QStringLiteral("right"),
            QStringLiteral("ctrl-c")});
    const QJsonObject send = tool(QStringLiteral("terminal_send"),
        QStringLiteral(
            "terminal_open で開いたターミナルのタブに、文字を打ち込む。enter が true（既定）なら、"
            "少し待ってから Enter を押す。key で特別なキー（escape・tab・up・down・left・right・"
            "ctrl-c・enter）だけを送ることもできる。送ったあとは terminal_read "
            "で結果を確かめる（コマンドの出力や、対話の返事には時間がかかることがある）。"),
        QJsonObject{
            {QStringLiteral("terminal"), property("string", kTerminalArgument)},
            {QStringLiteral("text"), property("string", QStringLiteral("打ち込む文字"))},
            {QStringLiteral("enter"),
                property(
                    "boolean", QStringLiteral("打ち込んだあとに Enter を押すか（既定 true）"))},
            {QStringLiteral("key"), key},
        });

    const QJsonObject read = tool(QStringLiteral("terminal_read"),
        QStringLiteral(
            "ターミナルのタブの画面の文字を読む（最後から lines 行。既定 60、最大 400）。"),
        QJsonObject{
            {QStringLiteral("terminal"), property("string", kTerminalArgument)},
            {QStringLiteral("lines"), property("integer", QStringLiteral("最後から何行読むか"))},
        });

    // Listed in the order open, send, read.
    return QJsonArray{open, send, read};
}

} // namespace TerminalTools
