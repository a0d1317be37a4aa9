/*
 * Runs ShellEnvironment against shell scripts written into a temporary home and checks what
 * capture() and the cached values() report. Each test points SHELL at its own script. The checks
 * cover: only output after a marker counts, bad or hanging shells fall back to the program's own
 * environment, and PATH, TERM and LANG come out repaired. The fixture saves and restores SHELL,
 * LANG, TERM and PATH and clears any override set with setForTesting, so one case cannot leak into
 * the next. The last test checks find() against a PATH injected through setForTesting.
 */
#include "agents/process/ShellEnvironment.h"

#include "GroupProbe.h"
#include "support/FakeShell.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

#include <csignal>

namespace {

class ShellEnvironmentTest : public TempHome
{
protected:
    // Records the four variables before a test touches them. qgetenv gives a null QByteArray for
    // an unset one, and TearDown uses that to unset it again instead of setting it empty.
    void SetUp() override
    {
        TempHome::SetUp();
        for (const char *name : {"SHELL", "LANG", "TERM", "PATH"})
            m_saved.append({name, qgetenv(name)});
        // The override is reset both here and in TearDown, so a map injected by one test, as the
        // find test does, cannot reach the next.
        ShellEnvironment::setForTesting(std::nullopt);
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        ShellEnvironment::setForTesting(std::nullopt);
        TempHome::TearDown();
    }

    // A stand-in login shell: `body` runs as its start-up files, then it runs the command it was
    // given (its fourth argument after -l -i -c) the way a shell would.
    QString useShell(const QByteArray &body)
    {
        // exec keeps the script's own process, so the $$ the body sees is the process that runs
        // capture's command. The tests' pid and session checks rely on this.
        const QString script = writeFile(
            QStringLiteral("fake-shell"), "#!/bin/sh\n" + body + "\nexec /bin/sh -c \"$4\"\n");
        // Owner read, write and execute only; without the execute bit the shell could not be
        // started at all.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("SHELL", script.toUtf8());
        return script;
    }

    // These are the folders appended after the shell's own PATH, in this order, with the home
    // folder expanded. Tests compare the whole PATH string as the shell's entries followed by this
    // tail.
    QString repairedTail() const
    {
        return home() + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:") + home()
            + QStringLiteral("/.npm-global/bin:") + home() + QStringLiteral("/.bun/bin");
    }

    QList<std::pair<const char *, QByteArray>> m_saved;
};

TEST_F(ShellEnvironmentTest, CapturesAfterTheMarkerFromAShellInItsOwnSession)
{
    // The banner and the raw 0xFF byte come before the marker, so capture has to ignore everything
    // the start-up files print.
    useShell("echo 'Welcome!  a banner with = signs'\n"
             "printf 'not utf-8: \\377\\n'\n"
             "export VZ_ARGS=\"$1 $2 $3\"\n"
             "export VZ_PID=$$ VZ_SID=$(ps -o sid= -p $$ | tr -d ' ')\n"
             "export VZ_MULTI='first line\nsecond=line'\n"
             "export VZ_BAD=$(printf 'x\\377')\n"
             "export PATH='/usr/bin::/bin'\n");
    const QMap<QString, QString> env = ShellEnvironment::values();
    // $1 $2 $3 are the flags capture passed to the shell.
    EXPECT_EQ(env.value(QStringLiteral("VZ_ARGS")), QStringLiteral("-l -i -c"));
    EXPECT_FALSE(env.value(QStringLiteral("VZ_PID")).isEmpty());
    // A session id equal to the shell's pid shows the shell was started as the leader of its own
    // session.
    EXPECT_EQ(env.value(QStringLiteral("VZ_SID")), env.value(QStringLiteral("VZ_PID")));
    // A value holding a newline and an '=' survives whole.
    EXPECT_EQ(env.value(QStringLiteral("VZ_MULTI")), QStringLiteral("first line\nsecond=line"));
    // A value that is not valid UTF-8 drops the whole variable instead of keeping it mangled.
    EXPECT_FALSE(env.contains(QStringLiteral("VZ_BAD")));
    // '/usr/bin::/bin' loses its empty entry, giving '/usr/bin:/bin:' and then the repaired tail.
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:/bin:") + repairedTail());
    // Kept for the rest of the run.
    useShell("export VZ_ARGS=changed\n");
    // The new script's VZ_ARGS=changed does not show up: values() still answers with the first
    // capture.
    EXPECT_EQ(
        ShellEnvironment::values().value(QStringLiteral("VZ_ARGS")), QStringLiteral("-l -i -c"));
}

TEST_F(ShellEnvironmentTest, TakesOnlyWhatFollowsTheMarker)
{
    using Variant = FakeShell::Variant;
    struct Case
    {
        const char *name;
        Variant variant;
        bool captured; // else the program's own environment stands
    };
    const QList<Case> cases{{"banner with a look-alike marker", Variant::Banner, true},
        {"invalid UTF-8 before the marker", Variant::InvalidUtf8, true},
        {"no marker", Variant::NoMarker, false},
        {"silent", Variant::Silent, false}};
    // VZ_OWN exists only in the program's own environment. Every variant must still report it,
    // whether or not the shell's output was used.
    qputenv("VZ_OWN", "kept");
    for (const Case &c : cases) {
        const QString shell = FakeShell::write(
            home(), c.variant, {{QStringLiteral("VZ_SHELL"), QStringLiteral("set")}});
        qputenv("SHELL", shell.toUtf8());
        const QMap<QString, QString> env = ShellEnvironment::capture();
        EXPECT_EQ(env.contains(QStringLiteral("VZ_SHELL")), c.captured) << c.name;
        EXPECT_FALSE(env.contains(QStringLiteral("NOT"))) << c.name;
        EXPECT_EQ(env.value(QStringLiteral("VZ_OWN")), QStringLiteral("kept")) << c.name;
        // This is the exact argument list the shell must be started with: login and interactive
        // flags, then a command that prints the marker on a line of its own and dumps the
        // environment NUL-separated with env -0. NUL separation is what lets values carry
        // newlines.
        const QList<QStringList> expectedStarts{{QStringLiteral("-l"),
            QStringLiteral("-i"),
            QStringLiteral("-c"),
            QStringLiteral("printf '\\n__VOREZARA_ENV__\\n'; /usr/bin/env -0")}};
        // Each variant must have been started exactly once, with those arguments.
        EXPECT_EQ(FakeShell::starts(shell), expectedStarts) << c.name;
    }
    qunsetenv("VZ_OWN");

    qputenv("SHELL", FakeShell::write(home(), Variant::Variables).toUtf8());
    const QMap<QString, QString> env = ShellEnvironment::capture();
    // The name ends at the first '=', and entries end only at NUL, so 'a=b\nc=d' stays one value.
    EXPECT_EQ(env.value(QStringLiteral("FAKE_SHELL_TRICKY")), QStringLiteral("a=b\nc=d"));
    EXPECT_EQ(env.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(env.value(QStringLiteral("PATH")),
        QStringLiteral("/fake/shell/bin:/usr/bin:/bin:") + repairedTail());
}

TEST_F(ShellEnvironmentTest, RepairsPathTermAndLang)
{
    struct Case
    {
        QByteArray shellBody;
        QByteArray ownPath; // null: the program has none
        QByteArray ownLang;
        QString path; // "~" stands for the home folder
        QString lang;
    };
    // TERM is unset in the program, so every case must show the filled-in xterm-256color.
    qunsetenv("TERM");
    // Case one: the shell unsets LANG and the program has none, so LANG becomes ja_JP.UTF-8. Case
    // two: the shell's C.UTF-8 beats the program's en_US.UTF-8, and /opt/homebrew/bin keeps its
    // place without being added a second time. Case three: neither side has a PATH, so
    // /usr/bin:/bin:/usr/sbin:/sbin comes before the tail.
    const QList<Case> cases{
        {"export PATH='/usr/bin::/bin'; unset LANG",
            "/usr/bin:/bin",
            QByteArray(),
            "/usr/bin:/bin:~/.local/bin:/opt/homebrew/bin:/usr/local/bin:~/.npm-global/bin:~/.bun/"
            "bin",
            "ja_JP.UTF-8"},
        {"export PATH=/opt/homebrew/bin:/usr/bin LANG=C.UTF-8",
            "/usr/bin:/bin",
            "en_US.UTF-8",
            "/opt/homebrew/bin:/usr/bin:~/.local/bin:/usr/local/bin:~/.npm-global/bin:~/.bun/bin",
            "C.UTF-8"},
        {"unset PATH",
            QByteArray(),
            "de_DE.UTF-8",
            "/usr/bin:/bin:/usr/sbin:/sbin:~/.local/bin:/opt/homebrew/bin:/usr/local/bin:~/"
            ".npm-global/bin:~/.bun/bin",
            "de_DE.UTF-8"},
    };
    for (const Case &c : cases) {
        // Gives the program the case's PATH and LANG, unsetting a null one, before the shell
        // starts.
        for (const auto &[name, value] :
            {std::pair{"PATH", c.ownPath}, std::pair{"LANG", c.ownLang}}) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        useShell(c.shellBody);
        const QMap<QString, QString> env = ShellEnvironment::capture();
        QString expectedPath = c.path;
        expectedPath.replace(u'~', home());
        EXPECT_EQ(env.value(QStringLiteral("PATH")), expectedPath) << c.shellBody.toStdString();
        EXPECT_EQ(env.value(QStringLiteral("LANG")), c.lang) << c.shellBody.toStdString();
        EXPECT_EQ(env.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    }
}

TEST_F(ShellEnvironmentTest, HangingShellFallsBackToOwnEnvironmentInTime)
{
    const QString pidFile = path(QStringLiteral("shell.pid"));
    // The script writes its pid, which is also its group id since it leads its own session, then
    // sleeps far past any capture deadline.
    useShell("echo $$ > '" + pidFile.toUtf8() + "'\nsleep 30\n");
    qputenv("VZ_OWN", "kept");
    QElapsedTimer clock;
    clock.start();
    const QMap<QString, QString> env = ShellEnvironment::capture();
    // Capture must give up in under 6 s while the start-up file is still sleeping.
    EXPECT_LT(clock.elapsed(), 6000);
    qunsetenv("VZ_OWN");
    EXPECT_EQ(env.value(QStringLiteral("VZ_OWN")), QStringLiteral("kept"));
    // The PATH repair still applies on the fallback, so the bun folder is there.
    EXPECT_TRUE(env.value(QStringLiteral("PATH"))
                    .split(u':')
                    .contains(home() + QStringLiteral("/.bun/bin")));
    // The start-up file's sleep went with the shell.
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t group = file.readAll().trimmed().toInt();
    ASSERT_GT(group, 0);
    // Waits up to 20 s for the shell's whole process group, the sleep included, to be gone.
    EXPECT_TRUE(QTest::qWaitFor([group] { return groupGone(group); }, 20000));
}

TEST_F(ShellEnvironmentTest, BackgroundJobHoldingTheOutputDoesNotDelayTheCapture)
{
    const QString pidFile = path(QStringLiteral("shell.pid"));
    // The background sleep inherits the shell's output, so the pipe stays open for 30 s after the
    // shell is done. Capture must not wait for it to close.
    useShell("echo $$ > '" + pidFile.toUtf8() + "'\nsleep 30 &\nexport VZ_AFTER_JOB=yes\n");
    QElapsedTimer clock;
    clock.start();
    const QMap<QString, QString> env = ShellEnvironment::capture();
    // Capture must finish in under 3 s, far below the job's 30 s, and must still include what the
    // shell exported after starting the job.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(env.value(QStringLiteral("VZ_AFTER_JOB")), QStringLiteral("yes"));
    QFile file(pidFile);
    // A negative pid makes kill signal the whole group, ending the leftover sleep. If the pid file
    // can't be read, nothing is killed.
    const pid_t group = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    if (group > 0)
        ::kill(-group, SIGKILL);
}

TEST_F(ShellEnvironmentTest, UnusableShellFallsBackToTheUsersLoginShell)
{
    // Whichever of the password database's shell or /bin/sh runs, it reads ~/.profile.
    writeFile(QStringLiteral(".profile"), "export VZ_PROFILE=read\n");
    // Both a SHELL naming no file and an unset SHELL must still yield the profile's variable.
    for (const QByteArray &shell : {QByteArray("/no/such/shell"), QByteArray()}) {
        if (shell.isEmpty())
            qunsetenv("SHELL");
        else
            qputenv("SHELL", shell);
        EXPECT_EQ(
            ShellEnvironment::capture().value(QStringLiteral("VZ_PROFILE")), QStringLiteral("read"))
            << shell.toStdString();
    }
}

TEST_F(ShellEnvironmentTest, ConcurrentFirstCallersShareOneCapture)
{
    const QString log = path(QStringLiteral("starts.log"));
    // Each run of the script appends one line to the log, so the log counts how many times a shell
    // started.
    useShell("echo started >> '" + log.toUtf8() + "'\nexport VZ_RUN=$$\n");
    // Two threads ask values() at the same time, before either has a result.
    QFuture<QMap<QString, QString>> first =
        QtConcurrent::run([] { return ShellEnvironment::values(); });
    QFuture<QMap<QString, QString>> second =
        QtConcurrent::run([] { return ShellEnvironment::values(); });
    // Both threads must see the same result.
    EXPECT_EQ(first.result(), second.result());
    EXPECT_FALSE(first.result().value(QStringLiteral("VZ_RUN")).isEmpty());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A single line shows that one shell start served both callers.
    EXPECT_EQ(file.readAll(), QByteArray("started\n"));
}

TEST_F(ShellEnvironmentTest, FindTakesTheFirstExecutableOnPath)
{
    const QString first = makeDir(QStringLiteral("first"));
    const QString second = makeDir(QStringLiteral("second"));
    // Writes a script with or without the owner execute bit.
    const auto tool = [this](const QString &relative, bool executable) {
        const QString file = writeFile(relative, "#!/bin/sh\n");
        QFile::setPermissions(file,
            executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                       : QFile::ReadOwner | QFile::WriteOwner);
    };
    tool(QStringLiteral("first/both"), true);
    tool(QStringLiteral("second/both"), true);
    tool(QStringLiteral("first/later"), false);
    tool(QStringLiteral("second/later"), true);
    makeDir(QStringLiteral("first/folder"));
    // The search order is a folder that doesn't exist, then first, then second. The injected map
    // takes the place of the captured environment.
    ShellEnvironment::setForTesting(QMap<QString, QString>{
        {QStringLiteral("PATH"), QStringLiteral("/no/such:") + first + u':' + second}});
    // Both folders hold an executable 'both', and the earlier PATH entry wins.
    EXPECT_EQ(ShellEnvironment::find(QStringLiteral("both")), first + QStringLiteral("/both"));
    // first/later lacks the execute bit, so the search passes it by and takes second/later.
    EXPECT_EQ(ShellEnvironment::find(QStringLiteral("later")), second + QStringLiteral("/later"));
    // A directory with the tool's name does not count.
    EXPECT_EQ(ShellEnvironment::find(QStringLiteral("folder")), std::nullopt);
    EXPECT_EQ(ShellEnvironment::find(QStringLiteral("missing")), std::nullopt);
}

} // namespace
