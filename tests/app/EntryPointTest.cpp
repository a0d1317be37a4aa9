/*
 * Covers the command line's dispatch, the text of the dry import listing, and a run of the built
 * executable in that mode. decide is checked as a table of argument lists against mode, socket
 * path and chat. zedDryListing gets its threads and a read callback directly, so no stored chats
 * are needed; the last test starts the real process in an empty temporary home and reads its
 * standard output.
 */
#include "app/EntryPoint.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QProcess>

using EntryPoint::Mode;

TEST(EntryPointModes, TheFirstModeThatAppliesWins)
{
    struct Case
    {
        QStringList arguments;
        Mode mode;
        QString socket;
        QString chat;
    };
    const QString exe = QStringLiteral("/usr/bin/vorezara");
    // The approval mode needs both a socket and a chat after its flag and falls back to Windowed
    // with fewer. The two values are taken by position, so a repeated flag becomes the socket, and
    // once one mode applies later flags are ignored.
    const Case cases[] = {
        {{exe}, Mode::Windowed, {}, {}},
        {{exe, "--mcp-approval", "/s"}, Mode::Windowed, {}, {}},
        {{exe, "--mcp-approval"}, Mode::Windowed, {}, {}},
        {{exe, "--mcp-approval", "/s", "chat-1", "--import-zed-dry"},
            Mode::ApprovalServer,
            "/s",
            "chat-1"},
        // Only the first occurrence counts.
        {{exe, "--mcp-approval", "--mcp-approval", "x"},
            Mode::ApprovalServer,
            "--mcp-approval",
            "x"},
        {{exe, "-x", "--import-zed-dry", "--remote-client-test"}, Mode::RemoteClientTest, {}, {}},
        {{exe, "--import-zed-dry", "--mcp-approval", "/s"}, Mode::ImportZedDry, {}, {}},
    };
    for (const Case &c : cases) {
        const EntryPoint::Dispatch d = EntryPoint::decide(c.arguments);
        EXPECT_EQ(d.mode, c.mode) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(d.socketPath, c.socket);
        EXPECT_EQ(d.chat, c.chat);
    }
}

TEST(EntryPointModes, TheDryListingCountsEveryThreadAndShowsTheFirstSixItems)
{
    using Thread = ZedImport::Thread;
    // Three threads over two folders give the summary's counts; in the listing the thread read
    // from a1 comes before c1.
    const QList<Thread> threads = {
        {"c1", AgentKind::Codex, "直す", "/p/b", "2026-01-02T00:00:00.000Z"},
        {"a1", AgentKind::Claude, "作る", "/p/a", "2026-01-01T00:00:00.000Z"},
        {"a2", AgentKind::Claude, "Zed風の題", "/p/a", "2026-01-01T00:00:00.000Z"},
    };
    // The newline becomes a space and the text is cut to 60 characters: 30 + 1 + 29.
    const QString longText = QString(30, u'あ') + u'\n' + QString(69, u'い');
    const auto read = [&](const Thread &thread) -> QList<ChatItem> {
        if (thread.sessionID == u"a1") {
            return {ChatItem::user(longText),
                ChatItem::notice(QStringLiteral("n")),
                ChatItem::assistant(QStringLiteral("はい")),
                ChatItem::tool(QStringLiteral("Bash"),
                    QStringLiteral("ls\n") + QString(50, u'x'),
                    ChatItem::ToolState::Done,
                    std::nullopt),
                ChatItem::error(QStringLiteral("e")),
                ChatItem::user(QStringLiteral("6th")),
                ChatItem::user(QStringLiteral("7th")),
                ChatItem::user(QStringLiteral("8th"))};
        }
        // Every other thread reads no items, which the listing shows as a count of 0.
        return {};
    };
    // Notice and error items count in the total of 8 but print no line, and items after the sixth
    // are not shown; tool input keeps its newline and is cut to 40 characters, 3 for the command
    // and newline plus 37.
    const QStringList expected = {
        QStringLiteral("チャット 3件（Claude 2・Codex 1）、フォルダ 2個"),
        QStringLiteral("--- Claude Code：作る（/p/a）8件"),
        QStringLiteral("  [本人] ") + QString(30, u'あ') + u' ' + QString(29, u'い'),
        QStringLiteral("  [AI] はい"),
        QStringLiteral("  [ツール] Bash ls\n") + QString(37, u'x'),
        QStringLiteral("  [本人] 6th"),
        QStringLiteral("--- Codex：直す（/p/b）0件"),
    };
    EXPECT_EQ(EntryPoint::zedDryListing(threads, read), expected);
}

TEST_F(TempHome, TheDryListingModeEndsTheProcessWithoutAWindow)
{
    QProcess process;
    process.start(TestUtil::vorezaraExecutable(), {QStringLiteral("--import-zed-dry")});
    // Waits up to 20 seconds; in the empty home every count is 0 and the process exits with 0.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
        QStringLiteral("チャット 0件（Claude 0・Codex 0）、フォルダ 0個\n"));
}
