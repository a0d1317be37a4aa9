#pragma once

#include <QJsonArray>
#include <QSet>
#include <QString>

// The vocabulary of the terminal tools offered to agents through the helper mode.
namespace TerminalTools {

// The tool names the helper relays as terminal requests.
const QSet<QString> &names();
// Full tool names whose permission question is allowed at once (terminal_open asks itself).
const QSet<QString> &askedElsewhere();
// The three MCP tool descriptors: terminal_open, terminal_send, terminal_read.
QJsonArray definitions();

} // namespace TerminalTools
