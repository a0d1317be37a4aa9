/*
 * Tests the fake login shells that FakeShell writes into the temporary home, and in doing so the
 * probe used to capture a shell's environment. Each variant is run with login and interactive
 * flags and a command that prints a marker line and then the NUL-separated output of env -0.
 * Output::entries splits the text after that marker back into a map. The hang tests check the
 * start record that each fake keeps, and check that a shell whose child survives SIGTERM leaves
 * its output pipe open with no end of file.
 */
#include "support/FakeShell.h"
#include "support/TempHome.h"

#include "support/TestUtil.h"

#include <QProcess>
#include <QStringDecoder>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Prints a line feed, the marker and a line feed, then every variable separated by NUL bytes, so
// values that contain line feeds stay intact.
const QString kCommand = QStringLiteral("printf '\\n__VOREZARA_ENV__\\n'; /usr/bin/env -0");

struct Output
{
    QByteArray bytes;
    bool finished = false;

    // The NUL-separated entries after the marker line, or nullopt without a marker.
    std::optional<QMap<QString, QString>> entries() const
    {
        const qsizetype at = bytes.indexOf("__VOREZARA_ENV__\n");
        if (at < 0)
            return std::nullopt;
        QMap<QString, QString> map;
        // 17 is the length of the marker with its line feed (16 characters plus one). An entry
        // without '=', or one beginning with it, is skipped; this drops the empty piece after the
        // final NUL.
        for (const QByteArray &entry : bytes.mid(at + 17).split('\0')) {
            const qsizetype eq = entry.indexOf('=');
            if (eq > 0)
                map.insert(QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1)));
        }
        return map;
    }
};

class FakeShellTest : public TempHome
{
protected:
    // stdin is the null device, so an interactive shell that reads input sees end of file instead
    // of waiting for the test. On timeout the shell is terminated, and whatever it printed is
    // still returned, with finished set to false.
    Output run(const QString &shell, int timeoutMs = 10000)
    {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(shell, {"-l", "-i", "-c", kCommand});
        const bool finished = process.waitForFinished(timeoutMs);
        if (!finished) {
            process.terminate();
            process.waitForFinished(2000);
        }
        return {process.readAllStandardOutput(), finished};
    }
};

} // namespace

TEST_F(FakeShellTest, VariantsPrintWhatTheirNameSays)
{
    const Output plain = run(FakeShell::write(home(), FakeShell::Variant::Plain));
    ASSERT_TRUE(plain.entries());
    EXPECT_EQ(plain.entries()->value("HOME"), home());
    EXPECT_TRUE(plain.bytes.startsWith("\n__VOREZARA_ENV__\n"));

    const Output banner = run(FakeShell::write(home(), FakeShell::Variant::Banner));
    EXPECT_TRUE(banner.bytes.startsWith(FakeShell::banner() + "\n__VOREZARA_ENV__\n"));

    const QMap<QString, QString> set =
        run(FakeShell::write(home(), FakeShell::Variant::Variables)).entries().value();
    const QMap<QString, QString> expected = FakeShell::variables();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(set.value(it.key()), it.value()) << it.key().toStdString();

    const QMap<QString, QString> exported =
        run(FakeShell::write(home(),
                FakeShell::Variant::Plain,
                {{"PATH", "/opt/homebrew/bin:/bin"}, {"HOME", QString()}}))
            .entries()
            .value();
    EXPECT_EQ(exported.value("PATH"), "/opt/homebrew/bin:/bin");
    EXPECT_FALSE(exported.contains("HOME"));

    const Output noMarker = run(FakeShell::write(home(), FakeShell::Variant::NoMarker));
    EXPECT_FALSE(noMarker.entries());
    EXPECT_TRUE(noMarker.bytes.contains(("HOME=" + home()).toUtf8()));

    const Output invalid = run(FakeShell::write(home(), FakeShell::Variant::InvalidUtf8));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder is used only for hasError: the bytes are invalid UTF-8, yet the marker is still
    // found and entries still parses.
    const QString decoded = decoder.decode(invalid.bytes);
    EXPECT_TRUE(decoder.hasError());
    EXPECT_TRUE(invalid.entries());

    EXPECT_TRUE(run(FakeShell::write(home(), FakeShell::Variant::Silent)).bytes.isEmpty());
}

TEST_F(FakeShellTest, HangingShellsAndTheStartRecord)
{
    const QString hang = FakeShell::write(home(), FakeShell::Variant::Hang);
    const Output hung = run(hang, 300);
    EXPECT_FALSE(hung.finished);
    EXPECT_TRUE(hung.bytes.isEmpty());
    // The fake records each start's arguments, so the exact flags and command passed by run can be
    // checked.
    EXPECT_EQ(FakeShell::starts(hang), QList<QStringList>({{"-l", "-i", "-c", kCommand}}));

    // The terminate signal ends the shell, but its child still holds the output open.
    const QString holding = FakeShell::write(home(), FakeShell::Variant::HangHolding);
    // A raw fork and pipe are used instead of QProcess, so the test controls every write end and
    // can see whether end of file arrives.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const QByteArray path = holding.toLocal8Bit(), command = kCommand.toLocal8Bit();
        execl(path.constData(),
            path.constData(),
            "-l",
            "-i",
            "-c",
            command.constData(),
            static_cast<char *>(nullptr));
        // Runs only if execl fails, and exits the child without running the parent's cleanup.
        _exit(127);
    }
    ::close(fds[1]);
    // The HangHolding shell writes its child's pid to this file. Waiting for it ensures the holder
    // exists before the shell is signalled.
    QTRY_VERIFY(!TestUtil::readFile(holding + ".holder").trimmed().isEmpty());
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    pollfd readable{fds[0], POLLIN, 0};
    // The parent closed its write end before this, so only the surviving child can still hold the
    // pipe open.
    EXPECT_EQ(::poll(&readable, 1, 300), 0); // neither data nor end of file
    ::kill(pid_t(TestUtil::readFile(holding + ".holder").trimmed().toInt()), SIGKILL);
    ::close(fds[0]);
}
