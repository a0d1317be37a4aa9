/*
 * Tests how GitSnapshot turns diffs into per-line marks and produces diff text. lineMarksFromDiff
 * reads only the hunk headers of unified diff text. diff compares one file between two trees, or
 * between a tree and the working tree, falling back to a whole-file addition. lineMarks applies
 * this to a file on disk and returns no marks for ignored, clean or outside files.
 */
#include "GitRepo.h"

#include "git/GitSnapshot.h"

using Mark = GitSnapshot::LineMark;
using Marks = QMap<int, GitSnapshot::LineMark>;

TEST(GitLineMarks, HunkHeadersGiveMarks)
{
    const struct
    {
        const char *diff;
        Marks marks;
    } cases[] = {
        {"@@ -4,0 +5,2 @@", {{5, Mark::Added}, {6, Mark::Added}}},
        {"@@ -5 +5 @@", {{5, Mark::Modified}}},
        {"@@ -7,3 +7 @@", {{7, Mark::Modified}}},
        {"@@ -10,2 +12,4 @@ fn()",
            {{12, Mark::Modified},
                {13, Mark::Modified},
                {14, Mark::Modified},
                {15, Mark::Modified}}},
        {"@@ -3,2 +2,0 @@", {{3, Mark::Deleted}}},
        {"@@ -1,4 +0,0 @@", {{1, Mark::Deleted}}},
        // A later hunk's mark replaces a deletion mark; a deletion never replaces a mark.
        {"@@ -3 +2,0 @@\n@@ -5,0 +3 @@", {{3, Mark::Added}}},
        {"@@ -2,0 +3 @@\n@@ -4 +2,0 @@", {{3, Mark::Added}}},
        // Headers, changed lines and remarks that are not hunk headers are passed over.
        {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of "
         "file\n@@ broken",
            {{1, Mark::Modified}}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitSnapshot::lineMarksFromDiff(c.diff), c.marks) << c.diff;
}

TEST_F(GitRepo, DiffBetweenTreesAndAgainstTheWorkingTree)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "1\n2\n3\n");
    put(repo, "same.txt", "s\n");
    put(repo, ".gitignore", "*.log\n");
    commitAll(repo);
    const auto before = GitSnapshot::snapshot(repo);
    put(repo, "a.txt", "1\nTWO\n3\n");
    put(repo, "new file.txt", "n1\nn2\n");
    put(repo, "x.log", "log\n");
    const auto after = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(before && after);

    // Only the requested path appears, and an unchanged file gives empty text.
    const QString between = GitSnapshot::diff(*before, *after, "a.txt", repo);
    EXPECT_TRUE(between.startsWith("diff --git a/a.txt b/a.txt\n")) << between.toStdString();
    EXPECT_TRUE(between.contains("@@ -1,3 +1,3 @@\n 1\n-2\n+TWO\n 3\n"));
    EXPECT_FALSE(between.contains("new file.txt"));
    EXPECT_EQ(GitSnapshot::diff(*before, *after, "same.txt", repo), "");

    // Staged changes count too: the comparison is with the working tree.
    git(repo, {"add", "a.txt"});
    EXPECT_TRUE(GitSnapshot::diff("HEAD", std::nullopt, "a.txt", repo).contains("-2\n+TWO\n"));

    // Nothing to compare with: the whole file shows as added.
    for (const char *p : {"new file.txt", "same.txt", "x.log"}) {
        // Even same.txt, which matches HEAD, and the ignored x.log come out in the whole-file form
        // from /dev/null.
        const QString whole = GitSnapshot::diff("HEAD", std::nullopt, p, repo);
        EXPECT_TRUE(whole.contains("--- /dev/null\n")) << p << whole.toStdString();
        EXPECT_TRUE(whole.contains(QString("+++ b/") + p)) << whole.toStdString();
    }
    EXPECT_TRUE(
        GitSnapshot::diff("HEAD", std::nullopt, "new file.txt", repo).endsWith("+n1\n+n2\n"));
    // A path that exists nowhere yields empty text, not an error.
    EXPECT_EQ(GitSnapshot::diff("HEAD", std::nullopt, "absent.txt", repo), "");

    // The whole-file fallback does not read outside the project.
    const QString outside = makeDir("outside");
    put(outside, "secret.txt", "secret\n");
    // A relative path that climbs out and an absolute path elsewhere both give empty text.
    EXPECT_EQ(GitSnapshot::diff("HEAD", std::nullopt, "../outside/secret.txt", repo), "");
    EXPECT_EQ(GitSnapshot::diff("HEAD", std::nullopt, outside + "/secret.txt", repo), "");
}

TEST_F(GitRepo, LineMarksOfFiles)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "1\n2\n3\n4\n5\n");
    put(repo, "clean.txt", "c\n");
    put(repo, ".gitignore", "*.log\n");
    commitAll(repo);
    put(repo, "a.txt", "1\nTWO\n3\n4\n"); // line 2 changed, line 5 removed at the end
    put(repo, "x.log", "log\n");
    put(repo, "two.txt", "1\n2\n");
    put(repo, "empty.txt", "");
    put(repo, "bad.txt", "\xff\xfe\n");

    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/a.txt", repo),
        Marks({{2, Mark::Modified}, {5, Mark::Deleted}}));
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/clean.txt", repo), Marks());
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/x.log", repo), Marks());
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/two.txt", repo),
        Marks({{1, Mark::Added}, {2, Mark::Added}, {3, Mark::Added}}));
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/empty.txt", repo), Marks({{1, Mark::Added}}));
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/bad.txt", repo), Marks());

    const QString outside = makeDir("outside");
    put(outside, "o.txt", "o\n");
    EXPECT_EQ(GitSnapshot::lineMarks(outside + "/o.txt", repo), Marks());
    EXPECT_EQ(GitSnapshot::lineMarks(repo + "/../outside/o.txt", repo), Marks());
    // A file outside the project gives no marks whether it is reached directly or through .., and
    // outside is not a repository, so the third call has none either.
    EXPECT_EQ(GitSnapshot::lineMarks(outside + "/o.txt", outside), Marks());

    // No commit yet: a staged file has nothing to compare with, an unstaged one is all new.
    const QString fresh = makeRepo("fresh");
    put(fresh, "staged.txt", "s\n");
    put(fresh, "loose.txt", "l\n");
    git(fresh, {"add", "staged.txt"});
    EXPECT_EQ(GitSnapshot::lineMarks(fresh + "/staged.txt", fresh), Marks());
    EXPECT_EQ(GitSnapshot::lineMarks(fresh + "/loose.txt", fresh),
        Marks({{1, Mark::Added}, {2, Mark::Added}}));
}
