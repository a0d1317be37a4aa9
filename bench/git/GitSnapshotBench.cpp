// Snapshot + change list on generated repositories, beside the raw git sequence it stands for
// (index copy, add -A, write-tree, diff --numstat) timed in the same run.
#include "agents/process/ShellEnvironment.h"
#include "git/GitSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int Modified = 20;
constexpr int Untracked = 5;

// The plain way to run a command: spawn, read standard output to its end, wait.
std::optional<std::string> spawn(const std::vector<std::string> &args, const std::string &dir)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto stdout gives it a copy
    // without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a full path, as git() returns.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    // Reads to end of file, retrying reads interrupted by a signal and stopping on any other
    // error.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            out.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

std::string git()
{
    return "/usr/bin/git";
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// folder and dir hold the same path, one for Qt and one for spawn. baseTree is the id of the
// committed tree.
struct Fixture
{
    QString folder;
    std::string dir;
    QString baseTree;
};

// Lives for the whole run, so every fixture's repository stays until exit.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A committed repository of `files` files in folders of 100, then 20 of them modified and 5
// new untracked files: what an agent reply typically leaves behind.
const Fixture &fixture(int files)
{
    // One fixture per file count, built on first use. Later benchmarks with the same count reuse
    // it, and the build happens before their timed loops.
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto &slot = made[files];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    slot->folder = scratch().path() + QStringLiteral("/repo-%1").arg(files);
    slot->dir = slot->folder.toStdString();
    QByteArray body;
    for (int line = 0; line < 10; ++line)
        body += "line " + QByteArray::number(line) + " of a generated source file\n";
    for (int i = 0; i < files; ++i) {
        // 100 files per folder, named by i / 100 with four digits: file 12,345 lands in
        // d0123/f12345.txt.
        const QString sub = slot->folder + QStringLiteral("/d%1").arg(i / 100, 4, 10, QChar(u'0'));
        if (i % 100 == 0)
            QDir().mkpath(sub);
        writeFile(sub + QStringLiteral("/f%1.txt").arg(i), body + QByteArray::number(i) + '\n');
    }
    // Let the files' times fall behind the index written next, so no entry is "racily clean"
    // and re-read on every run.
    QThread::msleep(1100);
    // A background gc started by the commit would skew every figure after it.
    if (!spawn({git(), "init", "-q", "-b", "main"}, slot->dir)
        || !spawn({git(), "config", "gc.auto", "0"}, slot->dir)
        || !spawn({git(), "add", "-A"}, slot->dir)
        || !spawn({git(), "commit", "-q", "-m", "generated"}, slot->dir))
        qFatal("cannot make the repository");
    // HEAD^{tree} is the commit's tree; trimming drops git's trailing newline.
    slot->baseTree =
        QString::fromStdString(*spawn({git(), "rev-parse", "HEAD^{tree}"}, slot->dir)).trimmed();
    for (int i = 0; i < Modified; ++i) {
        // Spreads the changes evenly: with 10,000 files the step is 500, so f0, f500, …, f9500
        // change.
        const int n = i * (files / Modified);
        writeFile(
            slot->folder + QStringLiteral("/d%1/f%2.txt").arg(n / 100, 4, 10, QChar(u'0')).arg(n),
            body + "changed\n");
    }
    // The untracked files sit at the top of the repository.
    for (int i = 0; i < Untracked; ++i)
        writeFile(slot->folder + QStringLiteral("/new-%1.txt").arg(i), body);
    return *slot;
}

bool runOurs(const Fixture &f)
{
    // Succeeds only when the snapshot gives a tree and the change list has exactly 25 entries: the
    // 20 modified files plus the 5 new ones.
    const auto tree = GitSnapshot::snapshot(f.folder);
    return tree && GitSnapshot::changes(f.baseTree, *tree, f.folder).size() == Modified + Untracked;
}

// The same work typed by hand: index copy, add -A, write-tree, diff --numstat.
bool runRaw(const Fixture &f, const std::string &base)
{
    // A fresh index path for each call, so rounds never share one.
    const std::string index = QDir::tempPath().toStdString() + "/raw-index-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Working on a copy leaves the repository's own index untouched, so every round starts from
    // the committed state and the fixture stays the same.
    std::filesystem::copy_file(f.dir + "/.git/index", index);
    ::setenv("GIT_INDEX_FILE", index.c_str(), 1);
    const bool added = spawn({git(), "add", "-A", "--", "."}, f.dir).has_value();
    const auto tree = spawn({git(), "write-tree"}, f.dir);
    ::unsetenv("GIT_INDEX_FILE");
    std::filesystem::remove(index);
    if (!added || !tree)
        return false;
    const std::string id = QString::fromStdString(*tree).trimmed().toStdString();
    // Only the exit status of the diff counts; its output is dropped.
    return spawn({git(), "diff", "--numstat", "-z", base, id}, f.dir).has_value();
}

void BM_SnapshotAndChanges(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        // The first failure ends the case with an error rather than timing a broken run.
        if (!runOurs(f)) {
            state.SkipWithError("snapshot or change list failed");
            return;
        }
    }
}

void BM_RawGitSequence(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    const std::string base = f.baseTree.toStdString();
    for (auto _ : state) {
        if (!runRaw(f, base)) {
            state.SkipWithError("raw sequence failed");
            return;
        }
    }
}

// Both sequences in turn, order swapped every round, so drifting machine load weighs on both
// alike; reports each one's mean and ours over raw.
void BM_OursBesideRaw(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    const std::string base = f.baseTree.toStdString();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration raw{};
    bool oursFirst = false;
    for (auto _ : state) {
        // Round 1 runs ours first, round 2 runs raw first, and so on.
        oursFirst = !oursFirst;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == oursFirst) {
                runOurs(f);
                ours += Clock::now() - start;
            } else {
                runRaw(f, base);
                raw += Clock::now() - start;
            }
        }
    }
    // Means per round: ours totalling 6,000 ms over 50 rounds is 120 ms, and against a raw mean of
    // 100 ms, ours_over_raw is 1.2.
    const double rounds = double(state.iterations());
    const auto ms = [rounds](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / rounds;
    };
    state.counters["ours_ms"] = ms(ours);
    state.counters["raw_ms"] = ms(raw);
    state.counters["ours_over_raw"] = ms(ours) / ms(raw);
}

} // namespace

// Each file count builds its fixture in the first benchmark that asks for it. The 100,000 cases
// get longer minimum times.
BENCHMARK(BM_RawGitSequence)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_SnapshotAndChanges)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_OursBesideRaw)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6);
BENCHMARK(BM_RawGitSequence)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_SnapshotAndChanges)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
BENCHMARK(BM_OursBesideRaw)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both sides run git with the same environment, and neither reads the user's git settings.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.invalid");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.invalid");
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    // Hands ShellEnvironment a copy of the process environment, including the git variables just
    // set.
    ShellEnvironment::setForTesting(environment);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
