/*
 * Chooses the process's mode from its command-line arguments and runs the helper modes, which end
 * the process before any window exists. runHelperModes turns argv into strings, asks decide for a
 * Dispatch, then starts the approval server with the socket and chat values, exits with status 2
 * for the remote self-test, or prints the dry import listing and exits with 0. The windowed mode
 * simply returns. The listing counts threads per agent kind and distinct folders, then shows up to
 * six truncated items for each thread.
 */
#include "app/EntryPoint.h"

#include "agents/approval/ApprovalMCPServer.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstdlib>

namespace EntryPoint {

namespace {

    // The first n user-perceived characters.
    QString firstCharacters(const QString &text, qsizetype n)
    {
        // Walks grapheme boundaries so combined characters are never split; after n boundaries the
        // finder's position is the cut point.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        while (count < n && finder.toNextBoundary() >= 0)
            ++count;
        // If the text ran out before n boundaries, it has fewer than n characters and is returned
        // whole.
        return count < n ? text : text.left(finder.position());
    }

    QString displayName(AgentKind agent)
    {
        return agent == AgentKind::Codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    }

    // Zed's chat list and transcripts are read by the history subsystem, which is not part of
    // this build: no threads are found.
    QList<ZedImport::Thread> availableThreads()
    {
        return {};
    }

} // namespace

Dispatch decide(const QStringList &arguments)
{
    const qsizetype flag = arguments.indexOf(QStringLiteral("--mcp-approval"));
    // The size check ensures both values exist: for [exe, --mcp-approval, sock], size 3 with flag
    // 1 fails the check, so the other flags are tried instead.
    if (flag >= 0 && flag + 2 < arguments.size())
        return {Mode::ApprovalServer, arguments[flag + 1], arguments[flag + 2]};
    if (arguments.contains(QStringLiteral("--remote-client-test")))
        return {Mode::RemoteClientTest, {}, {}};
    if (arguments.contains(QStringLiteral("--import-zed-dry")))
        return {Mode::ImportZedDry, {}, {}};
    // The default Dispatch means windowed mode with empty values.
    return {};
}

QStringList zedDryListing(const QList<ZedImport::Thread> &threads, const TranscriptReader &read)
{
    int claude = 0;
    int codex = 0;
    // A set, so threads that share a folder count it once.
    QSet<QString> folders;
    for (const ZedImport::Thread &thread : threads) {
        claude += thread.agent == AgentKind::Claude ? 1 : 0;
        codex += thread.agent == AgentKind::Codex ? 1 : 0;
        folders.insert(thread.folder);
    }
    QStringList lines;
    lines.append(QStringLiteral("チャット %1件（Claude %2・Codex %3）、フォルダ %4個")
                     .arg(threads.size())
                     .arg(claude)
                     .arg(codex)
                     .arg(folders.size()));
    // Groups the threads by agent kind, one kind after the other, keeping input order within each
    // group.
    for (AgentKind agent : {AgentKind::Claude, AgentKind::Codex}) {
        for (const ZedImport::Thread &thread : threads) {
            if (thread.agent != agent || thread.title.contains(QStringLiteral("Zed風")))
                continue;
            // An empty reader yields no items, so only the header line is printed for each thread.
            const QList<ChatItem> items = read ? read(thread) : QList<ChatItem>();
            lines.append(QStringLiteral("--- %1：%2（%3）%4件")
                             .arg(displayName(agent), thread.title, thread.folder)
                             .arg(items.size()));
            for (const ChatItem &item : items.mid(0, 6)) {
                // Newlines become spaces so each item stays on a single output line.
                const QString flat = firstCharacters(item.text, 60).replace(u'\n', u' ');
                switch (item.kind) {
                case ChatItem::Kind::User:
                    lines.append(QStringLiteral("  [本人] ") + flat);
                    break;
                case ChatItem::Kind::Assistant:
                    lines.append(QStringLiteral("  [AI] ") + flat);
                    break;
                case ChatItem::Kind::Tool:
                    lines.append(QStringLiteral("  [ツール] ") + item.name + u' '
                        + firstCharacters(item.detail, 40));
                    break;
                default:
                    break;
                }
            }
        }
    }
    return lines;
}

void runHelperModes(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Dispatch dispatch = decide(arguments);
    switch (dispatch.mode) {
    case Mode::ApprovalServer:
        ApprovalMCPServer::run(dispatch.socketPath, dispatch.chat);
        break;
    case Mode::RemoteClientTest:
        // The remote link is not part of this build; the self-test cannot run.
        std::fprintf(stderr, "VO REZARA: この版には遠隔接続の自己診断がありません\n");
        std::exit(2);
    case Mode::ImportZedDry: {
        const QStringList lines = zedDryListing(availableThreads(), {});
        for (const QString &line : lines)
            std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        std::exit(0);
    }
    case Mode::Windowed:
        break;
    }
}

} // namespace EntryPoint
