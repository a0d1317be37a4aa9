/*
 * Tests GitSnapshot's snapshot, changes and restore cycle against real repositories. snapshot
 * records a folder's working tree as a git tree id without touching the user's index or status.
 * changes compares two such trees into per-file records with line counts. restore puts one path
 * back as it was in a tree, moving files the tree lacked into the trash under the temporary home.
 * Further cases cover fresh and linked worktrees, concurrent snapshots, paths that leave the
 * folder, unreadable trees, symlinks and file modes, and the JSON form of a change.
 */
#include "GitRepo.h"

#include "git/GitSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <thread>

namespace {

using Kind = GitSnapshot::Change::Kind;

// Keys the changes by path so comparisons ignore order; a repeated path would keep only its last
// record.
QMap<QString, GitSnapshot::Change> byPath(const QList<GitSnapshot::Change> &changes)
{
    QMap<QString, GitSnapshot::Change> map;
    for (const auto &change : changes)
        map.insert(change.path, change);
    return map;
}

// Keeps the order that changes returned, for checking the sort.
QStringList paths(const QList<GitSnapshot::Change> &changes)
{
    QStringList list;
    for (const auto &change : changes)
        list << change.path;
    return list;
}

} // namespace

TEST_F(GitRepo, SnapshotChangesAndRestoreRoundTrip)
{
    const QString repo = makeRepo("repo");
    // Binary content with embedded zero bytes; the explicit length keeps the bytes after the first
    // zero.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01", 17);
    put(repo, "mod.txt", "1\n2\n3\n4\n");
    put(repo, "gone/sub/old.txt", "x\ny\n");
    put(repo, "画像.png", png);
    put(repo, "space name.txt", "s\n");
    put(repo, ".gitignore", "*.log\n");
    put(repo, "ignored.log", "i\n");
    commitAll(repo);

    // Fingerprinted before the snapshot to show that snapshot neither stages anything nor rewrites
    // the index.
    const QByteArray clean = state(repo);
    const auto before = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(before);
    EXPECT_EQ(state(repo), clean);

    put(repo, "mod.txt", "1\nTWO\n3\n4\n5\n");
    ASSERT_TRUE(QDir(repo + "/gone").removeRecursively());
    put(repo, "新しい/追加 ファイル.txt", "a\nb\nc\n");
    put(repo, "画像.png", png + QByteArray("\0\xff", 2));
    put(repo, "ignored.log", "changed\n");
    const QByteArray edited = state(repo);
    const auto after = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(after);
    EXPECT_EQ(state(repo), edited);
    // No entry matching the index-file pattern may be left in the system temp folder after the two
    // snapshots.
    EXPECT_TRUE(QDir(QDir::tempPath())
                    .entryList({"vorezara-index-*"}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());

    const QList<GitSnapshot::Change> changes = GitSnapshot::changes(*before, *after, repo);
    // The last two fields are the added and removed line counts: mod.txt gains TWO and 5 and loses
    // 2, the binary file counts 0 and 0, and ignored.log is absent although it was edited.
    const QMap<QString, GitSnapshot::Change> expected{
        {"gone/sub/old.txt", {"gone/sub/old.txt", Kind::Deleted, 0, 2}},
        {"mod.txt", {"mod.txt", Kind::Modified, 2, 1}},
        {"新しい/追加 ファイル.txt", {"新しい/追加 ファイル.txt", Kind::Added, 3, 0}},
        {"画像.png", {"画像.png", Kind::Modified, 0, 0}},
    };
    EXPECT_EQ(byPath(changes), expected);
    // The size check catches duplicate paths that the map would have folded together.
    ASSERT_EQ(changes.size(), expected.size());

    for (const auto &change : changes) {
        const auto restored = GitSnapshot::restore(change.path, *before, repo);
        EXPECT_TRUE(restored) << change.path.toStdString() << ": "
                              << restored.error().toStdString();
    }
    EXPECT_EQ(read(repo, "mod.txt"), "1\n2\n3\n4\n");
    EXPECT_EQ(read(repo, "gone/sub/old.txt"), "x\ny\n");
    EXPECT_EQ(read(repo, "画像.png"), png);
    // Restoring an added file removes it but leaves its now-empty folder, and the file goes to the
    // home's trash rather than being deleted.
    EXPECT_FALSE(QFileInfo::exists(repo + "/新しい/追加 ファイル.txt"));
    EXPECT_TRUE(QFileInfo(repo + "/新しい").isDir());
    EXPECT_EQ(read(path(".local/share/Trash/files"), "追加 ファイル.txt"), "a\nb\nc\n");

    // Already gone: nothing to do, and no error.
    EXPECT_TRUE(GitSnapshot::restore("新しい/追加 ファイル.txt", *before, repo));

    // Putting the ignored file back makes status and index match the start, and a fresh snapshot
    // gives the same tree id as before.
    put(repo, "ignored.log", "i\n");
    EXPECT_EQ(state(repo), clean);
    EXPECT_EQ(GitSnapshot::snapshot(repo), before);
}

TEST_F(GitRepo, SnapshotOnlyAtTheTopOfAWorkingTree)
{
    EXPECT_EQ(GitSnapshot::snapshot(makeDir("plain")), std::nullopt);
    EXPECT_EQ(GitSnapshot::snapshot(path("missing")), std::nullopt);

    // A new repository: no commit, no index yet.
    const QString repo = makeRepo("fresh");
    put(repo, "a.txt", "a\n");
    put(repo, "sub/b.txt", "b\n");
    put(repo, ".gitignore", "*.log\n");
    put(repo, "x.log", "x\n");
    const QByteArray untouched = state(repo);
    // A subfolder of the working tree is refused, even though git would find the repository from
    // there.
    EXPECT_EQ(GitSnapshot::snapshot(repo + "/sub"), std::nullopt);
    const auto tree = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(tree);
    // Without any commit or index, the tree still holds every non-ignored file, including the one
    // in the subfolder.
    EXPECT_EQ(git(repo, {"ls-tree", "-r", "--name-only", *tree}), ".gitignore\na.txt\nsub/b.txt\n");
    EXPECT_EQ(state(repo), untouched);
    EXPECT_FALSE(QFileInfo::exists(repo + "/.git/index"));
}

TEST_F(GitRepo, SnapshotOfALinkedWorktree)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "a\n");
    commitAll(repo);
    const QString worktree = path("wt");
    git(repo, {"worktree", "add", "-q", worktree});
    put(worktree, "a.txt", "a\nb\n");
    const QByteArray edited = state(worktree);

    // Works from a linked worktree too, leaving its status and index as they were.
    const auto tree = GitSnapshot::snapshot(worktree);
    ASSERT_TRUE(tree);
    EXPECT_EQ(state(worktree), edited);
    const QString head = git(worktree, {"rev-parse", "HEAD^{tree}"}).trimmed();
    // Against the worktree's HEAD tree, the appended line counts as 1 added and 0 removed.
    EXPECT_EQ(GitSnapshot::changes(head, *tree, worktree),
        QList<GitSnapshot::Change>({{"a.txt", Kind::Modified, 1, 0}}));
}

TEST_F(GitRepo, ChangesListRenamesAsTwoFilesKeepPathsAndSortNaturally)
{
    const QString repo = makeRepo("repo");
    const QStringList names{
        "File10.txt", "file9.txt", "B.txt", "a.txt", "tab\there.txt", ":colon.txt"};
    for (const QString &name : names)
        put(repo, name, "1\n");
    put(repo, "old name.txt", "o\n");
    const auto before = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(before);

    for (const QString &name : names)
        put(repo, name, "1\n2\n");
    ASSERT_TRUE(QFile::rename(repo + "/old name.txt", repo + "/new name.txt"));
    const auto after = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(after);

    const auto changes = GitSnapshot::changes(*before, *after, repo);
    // Sorting ignores case and compares digit runs as numbers, so file9 comes before File10 and B
    // after a; the rename appears as a separate add and delete.
    EXPECT_EQ(paths(changes),
        QStringList({":colon.txt",
            "a.txt",
            "B.txt",
            "file9.txt",
            "File10.txt",
            "new name.txt",
            "old name.txt",
            "tab\there.txt"}));
    const auto map = byPath(changes);
    EXPECT_EQ(map.value(":colon.txt"), GitSnapshot::Change({":colon.txt", Kind::Modified, 1, 0}));
    EXPECT_EQ(map.value("new name.txt"), GitSnapshot::Change({"new name.txt", Kind::Added, 1, 0}));
    EXPECT_EQ(
        map.value("old name.txt"), GitSnapshot::Change({"old name.txt", Kind::Deleted, 0, 1}));
    EXPECT_EQ(
        map.value("tab\there.txt"), GitSnapshot::Change({"tab\there.txt", Kind::Modified, 1, 0}));

    // A folder that is not a repository, or a tree id naming no object, gives an empty list rather
    // than an error.
    EXPECT_TRUE(GitSnapshot::changes(*before, *before, path("nowhere")).isEmpty());
    EXPECT_TRUE(
        GitSnapshot::changes("0123456789abcdef0123456789abcdef01234567", *after, repo).isEmpty());
}

TEST_F(GitRepo, ConcurrentSnapshotsOfOneFolderAgree)
{
    const QString repo = makeRepo("repo");
    for (int i = 0; i < 50; ++i)
        put(repo, QString("d%1/f%2.txt").arg(i % 5).arg(i), QByteArray::number(i));
    commitAll(repo);
    put(repo, "d1/f1.txt", "changed");
    const QByteArray edited = state(repo);

    // Each thread writes only its own slot, so the results need no locking; they must all agree,
    // and the repository must be left as it was.
    std::optional<QString> results[4];
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([&result, repo] { result = GitSnapshot::snapshot(repo); });
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(results[0]);
    for (const auto &result : results)
        EXPECT_EQ(result, results[0]);
    EXPECT_EQ(state(repo), edited);
}

TEST_F(GitRepo, RestoreRefusesPathsLeavingTheFolder)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "a\n");
    commitAll(repo);
    const QString tree = git(repo, {"rev-parse", "HEAD^{tree}"}).trimmed();
    const QString outside = makeDir("outside");
    put(outside, "secret.txt", "secret\n");
    ASSERT_TRUE(QFile::link(outside, repo + "/link"));
    ASSERT_TRUE(QFile::link(outside + "/none", repo + "/dangling"));

    // Refused paths are escapes by .., absolute paths, paths through a symlink to outside
    // (including a new file and a dangling target), anything in .git in any letter case, and the
    // empty or top folder itself.
    const QStringList refused{"../outside/secret.txt",
        outside + "/secret.txt",
        "a/../../outside/secret.txt",
        "link/secret.txt",
        "link/new.txt",
        "dangling/new.txt",
        ".git",
        "sub/.GIT/config",
        "",
        "."};
    for (const QString &p : refused) {
        const auto result = GitSnapshot::restore(p, tree, repo);
        EXPECT_FALSE(result) << p.toStdString();
        EXPECT_FALSE(result.error().isEmpty());
    }
    // Nothing outside was created or altered, nothing went to the trash, and .git and a.txt are
    // intact.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList{"secret.txt"});
    EXPECT_EQ(read(outside, "secret.txt"), "secret\n");
    EXPECT_FALSE(QFileInfo::exists(path(".local/share/Trash")));
    EXPECT_FALSE(QFileInfo::exists(outside + "/none"));
    EXPECT_TRUE(QFileInfo(repo + "/.git").isDir());
    EXPECT_EQ(read(repo, "a.txt"), "a\n");

    // Lexical detours that stay inside are fine.
    put(repo, "a.txt", "changed\n");
    // x/../a.txt resolves lexically to a.txt without x existing, so it is accepted.
    EXPECT_TRUE(GitSnapshot::restore("x/../a.txt", tree, repo));
    EXPECT_EQ(read(repo, "a.txt"), "a\n");
}

TEST_F(GitRepo, RestoreFromAnUnreadableTreeTouchesNothing)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "a\n");
    commitAll(repo);
    put(repo, "new.txt", "agent wrote this\n");

    // A pruned or mistyped tree must not read as "the file did not exist": that would trash it.
    for (const QString &tree :
        {QString("0123456789abcdef0123456789abcdef01234567"), QString("not-a-tree")}) {
        // Both a well-formed id that names no object and a non-hex name must fail, whether for a
        // file the tree would lack or one it would hold.
        EXPECT_FALSE(GitSnapshot::restore("new.txt", tree, repo));
        EXPECT_FALSE(GitSnapshot::restore("a.txt", tree, repo));
    }
    EXPECT_EQ(read(repo, "new.txt"), "agent wrote this\n");
    EXPECT_EQ(read(repo, "a.txt"), "a\n");
    EXPECT_FALSE(QFileInfo::exists(path(".local/share/Trash")));
    // A missing repository folder fails too.
    EXPECT_FALSE(GitSnapshot::restore("a.txt", "HEAD^{tree}", path("missing")));
}

TEST_F(GitRepo, RestoreKeepsModesAndNeverWritesThroughASymlink)
{
    const QString repo = makeRepo("repo");
    put(repo, "a.txt", "orig\n");
    put(repo, "tool.sh", "#!/bin/sh\n");
    QFile::setPermissions(
        repo + "/tool.sh", QFile::permissions(repo + "/tool.sh") | QFile::ExeOwner);
    commitAll(repo);
    const auto before = GitSnapshot::snapshot(repo);
    ASSERT_TRUE(before);
    const QString outside = makeDir("outside");
    put(outside, "secret.txt", "secret\n");

    // a.txt is replaced by a symlink to a file outside, b.txt is a new untracked symlink, and the
    // executable tool.sh is deleted.
    ASSERT_TRUE(QFile::remove(repo + "/a.txt"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", repo + "/a.txt"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", repo + "/b.txt"));
    ASSERT_TRUE(QFile::remove(repo + "/tool.sh"));

    for (const char *p : {"a.txt", "b.txt", "tool.sh"})
        EXPECT_TRUE(GitSnapshot::restore(p, *before, repo)) << p;
    // The link is replaced by a regular file, the untracked link is removed, the outside target is
    // left alone, and tool.sh comes back executable.
    EXPECT_FALSE(QFileInfo(repo + "/a.txt").isSymLink());
    EXPECT_EQ(read(repo, "a.txt"), "orig\n");
    EXPECT_FALSE(QFileInfo(repo + "/b.txt").isSymLink() || QFileInfo::exists(repo + "/b.txt"));
    EXPECT_EQ(read(outside, "secret.txt"), "secret\n");
    EXPECT_TRUE(QFileInfo(repo + "/tool.sh").isExecutable());
    // git then sees no difference from the commit, so both mode and content match.
    EXPECT_EQ(git(repo, {"--no-optional-locks", "status", "--porcelain"}), "");
}

TEST(GitChangeJson, DecodesOnlyCompleteRecords)
{
    // Only objects with a string path, a known kind and numeric added and removed counts decode;
    // extra fields are ignored and key order does not matter.
    const struct
    {
        const char *json;
        bool decodes;
    } cases[] = {
        {R"({"path":"a.txt","kind":"added","added":1,"removed":0})", true},
        {R"({"removed":3,"added":4,"kind":"modified","path":"docs/guide.md","extra":true})", true},
        {R"({"path":"a.txt","kind":"renamed","added":1,"removed":0})", false},
        {R"({"path":"a.txt","kind":"added","added":1})", false},
        {R"({"path":"a.txt","kind":"added","added":"1","removed":0})", false},
        {R"({"path":7,"kind":"added","added":1,"removed":0})", false},
    };
    for (const auto &c : cases) {
        const auto change = GitSnapshot::Change::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(change.has_value(), c.decodes) << c.json;
        if (change) {
            // Encoding a decoded change and decoding it again must give an equal value.
            EXPECT_EQ(GitSnapshot::Change::fromJson(change->toJson()), change);
        }
    }
}
