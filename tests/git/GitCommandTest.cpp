/*
 * Checks the two ways the code under test runs git: GitCommand::run, which reports ok along with
 * captured output and error text, and GitSnapshot::gitData, which returns the output only on
 * success; GitSnapshot::gitDirectory is checked as well. The shell helper runs any command as a
 * git child, so a test can see the environment and standard input that git passes on. The cases
 * cover non-ASCII paths, exit codes, failure to start, environment overrides, large output on both
 * streams, and finding the git directory.
 */
#include "GitRepo.h"

#include "agents/process/ShellEnvironment.h"
#include "git/GitCommand.h"
#include "git/GitSnapshot.h"

#include <QDir>
#include <QFileInfo>

namespace {

// git runs an alias starting with "!" through the shell: a window on the child's environment.
QStringList shell(const QString &command)
{
    // git -c alias.probe=!cmd probe defines a one-off alias and runs it, so the command inherits
    // git's environment and input.
    return {
        QStringLiteral("-c"), QStringLiteral("alias.probe=!") + command, QStringLiteral("probe")};
}

} // namespace

TEST_F(GitRepo, RunnersPrintNonAsciiPathsUnquoted)
{
    const QString repo = makeRepo("r");
    put(repo, "日本語.txt", "x\n");

    const GitCommand::Result status = GitCommand::run({"status", "--porcelain"}, repo);
    EXPECT_TRUE(status.ok);
    // The name comes back as plain UTF-8, with no quoting or octal escapes.
    EXPECT_EQ(status.output, "?? 日本語.txt\n");

    const auto listed = GitSnapshot::gitData({"ls-files", "--others"}, repo);
    ASSERT_TRUE(listed);
    EXPECT_EQ(QString::fromUtf8(*listed), "日本語.txt\n");
}

TEST_F(GitRepo, RunnersReportExitStatusAndStartFailure)
{
    const QString repo = makeRepo("r");
    put(repo, "a.txt", "hello\n");

    // A no-index diff that finds a difference exits with 1 after printing it.
    const QStringList noIndex{"diff", "--no-index", "--", "/dev/null", "a.txt"};
    const GitCommand::Result differs = GitCommand::run(noIndex, repo);
    // A non-zero exit makes ok false even though the output was captured, and gitData returns no
    // value at all.
    EXPECT_FALSE(differs.ok);
    EXPECT_TRUE(differs.output.contains("+hello"));
    EXPECT_FALSE(GitSnapshot::gitData(noIndex, repo));

    const GitCommand::Result quiet = GitCommand::run({"diff", "--quiet"}, repo);
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.output, "");
    const auto silent = GitSnapshot::gitData({"diff", "--quiet"}, repo);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->isEmpty());

    const GitCommand::Result failed = GitCommand::run({"log"}, repo); // no commits yet
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());

    const QString missing = path("no/such/folder");
    // A working folder that does not exist means git never starts: there is no output, but the
    // error text is still set.
    const GitCommand::Result notStarted = GitCommand::run({"status"}, missing);
    EXPECT_FALSE(notStarted.ok);
    EXPECT_EQ(notStarted.output, "");
    EXPECT_FALSE(notStarted.error.isEmpty());
    EXPECT_FALSE(GitSnapshot::gitData({"status"}, missing));
}

TEST_F(GitRepo, RunnersSetTheChildEnvironment)
{
    const QString repo = makeRepo("r");
    auto env = ShellEnvironment::values();
    // Both git variables are set to 1 here so that the output shows the runners forcing them back
    // to 0.
    env.insert("FOO", "shell");
    env.insert("GIT_OPTIONAL_LOCKS", "1");
    env.insert("GIT_TERMINAL_PROMPT", "1");
    ShellEnvironment::setForTesting(env);

    const auto withExtras =
        GitSnapshot::gitData(shell("printenv GIT_OPTIONAL_LOCKS FOO GIT_INDEX_FILE"),
            repo,
            {{"GIT_OPTIONAL_LOCKS", "1"}, {"FOO", "extra"}, {"GIT_INDEX_FILE", "/x/idx"}});
    ASSERT_TRUE(withExtras);
    // The per-call extras win for FOO and GIT_INDEX_FILE, but GIT_OPTIONAL_LOCKS stays 0 even when
    // an extra asks for 1.
    EXPECT_EQ(*withExtras, "0\nextra\n/x/idx\n");

    // The extras were for that run only.
    EXPECT_EQ(ShellEnvironment::values().value("FOO"), "shell");
    EXPECT_EQ(GitSnapshot::gitData(shell("printenv FOO"), repo).value_or("none"), "shell\n");

    const GitCommand::Result prompt =
        GitCommand::run(shell("printenv GIT_TERMINAL_PROMPT FOO"), repo);
    EXPECT_TRUE(prompt.ok);
    // run takes no extras: FOO comes from the shell environment, while GIT_TERMINAL_PROMPT is
    // still forced to 0.
    EXPECT_EQ(prompt.output, "0\nshell\n");
}

TEST_F(GitRepo, RunnersGiveTheNullDeviceAsInputAndDrainLargeOutput)
{
    const QString repo = makeRepo("r");
    // Would wait forever on an inherited or piped standard input.
    const GitCommand::Result cat = GitCommand::run(shell("cat"), repo);
    EXPECT_TRUE(cat.ok);
    EXPECT_EQ(cat.output, "");

    // Standard error fills its pipe long before standard output is written.
    const QString both =
        "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o";
    // Each stream carries 3,000,000 bytes, and the output being all 'o' shows the two streams were
    // not mixed.
    const GitCommand::Result big = GitCommand::run(shell(both), repo);
    EXPECT_TRUE(big.ok) << big.error.left(200).toStdString();
    EXPECT_EQ(big.output.size(), 3000000);
    EXPECT_EQ(big.error.size(), 3000000);
    EXPECT_EQ(big.output.count(u'o'), 3000000);

    const auto data = GitSnapshot::gitData(shell(both), repo);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 3000000);
}

TEST_F(GitRepo, GitDirectoryOfTopSubfolderWorktreeAndOutside)
{
    const QString repo = makeRepo("r");
    put(repo, "sub/a.txt", "a\n");
    commitAll(repo);
    const QString worktree = path("wt");
    git(repo, {"worktree", "add", "-q", worktree});
    const QString canonicalGit = QFileInfo(repo + "/.git").canonicalFilePath();

    // From the top folder the result is the plain repo/.git path; from a subfolder it is absolute
    // but may be spelled differently, hence the canonical comparison.
    EXPECT_EQ(GitSnapshot::gitDirectory(repo), repo + "/.git");
    EXPECT_EQ(QFileInfo(GitSnapshot::gitDirectory(repo + "/sub").value_or("")).canonicalFilePath(),
        canonicalGit);
    EXPECT_TRUE(GitSnapshot::gitDirectory(repo + "/sub").value_or("").startsWith('/'));
    // A linked worktree resolves to its own folder under the main repository's worktrees
    // directory.
    EXPECT_EQ(GitSnapshot::gitDirectory(worktree), canonicalGit + "/worktrees/wt");
    // A folder outside any repository gives no value, because the fixture's ceiling stops git from
    // searching above the temporary home.
    EXPECT_EQ(GitSnapshot::gitDirectory(makeDir("plain")), std::nullopt);
}
