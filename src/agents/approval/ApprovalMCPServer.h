#pragma once

#include <QString>

// The MCP stdio server that Claude Code starts for one chat ("--mcp-approval <socket> <chat>"):
// JSON-RPC 2.0, one message a line, relaying each tool call over one connection to the
// application's approval socket. Plain blocking I/O; no event loop and no GUI.
namespace ApprovalMCPServer {

// Runs the helper mode when the command line holds "--mcp-approval" followed by at least two
// more arguments (the socket path and the chat identifier); returns only when it does not.
void runIfRequested(int argc, char **argv);

// Serves standard input and output until the end of input, then ends the process with 0.
[[noreturn]] void run(const QString &socketPath, const QString &session);

// The longest message line read from standard input; a longer one is skipped like a malformed one.
inline constexpr qsizetype MaxMessageBytes = 8 * 1024 * 1024;

} // namespace ApprovalMCPServer
