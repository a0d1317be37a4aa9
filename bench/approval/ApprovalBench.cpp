// Round trip of an auto-allowed approval through the real helper process and socket, and the
// helper's start-up time, each beside the raw mechanism it stands for.
#include "agents/approval/ApprovalServer.h"
#include "platform/Json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sorts the samples in place and reads each percentile at index floor(q × (n − 1)), in
// microseconds. With 1,000 samples, p50 is element 499 and p99 is element 989 (0.99 × 999 =
// 989.01). Each caller here runs a fixed, non-zero iteration count, so the vector is never empty.
void reportPercentiles(benchmark::State &state, std::vector<double> &seconds)
{
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) { return seconds[size_t(q * double(seconds.size() - 1))] * 1e6; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Writes one line to a child and runs the event loop until its answer line arrives.
double exchange(QProcess &child, const QByteArray &line)
{
    // The clock starts before the write, so the figure covers sending, the child's work and the
    // answer's way back.
    const auto t0 = Clock::now();
    child.write(line);
    // canReadLine turns true only after the event loop has moved the child's output into
    // QProcess's buffer. WaitForMoreEvents blocks until something arrives instead of spinning.
    while (!child.canReadLine())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The answer is consumed so that the next exchange waits for a new line. Its content is not
    // inspected.
    child.readLine();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times each round by hand with SetIterationTime, matching UseManualTime, so the vector
// bookkeeping stays out of the figure. Closing the write channel afterwards gives the child end of
// input, and the wait allows it up to 5 s to exit.
void runRoundTrips(benchmark::State &state, QProcess &child, const QByteArray &line)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        const double s = exchange(child, line);
        state.SetIterationTime(s);
        seconds.push_back(s);
    }
    reportPercentiles(state, seconds);
    child.closeWriteChannel();
    child.waitForFinished(5000);
}

// Registers a handler for a fresh chat id that allows at once, so each round measures the helper,
// the socket and the server, with no waiting on a decision.
void BM_ApprovalRoundTrip(benchmark::State &state)
{
    const QUuid chat = QUuid::createUuid();
    ApprovalServer::setHandler(
        chat, [](const QString &, const QJsonObject &, ApprovalAnswer answer) {
            answer(true, std::nullopt);
        });
    QProcess helper;
    helper.start(QStringLiteral(VOREZARA_EXECUTABLE),
        {QStringLiteral("--mcp-approval"),
            ApprovalServer::shared()->path(),
            Json::uuidString(chat)});
    helper.waitForStarted();
    // This exchange is not timed, because it runs before runRoundTrips enters the state loop.
    exchange(helper,
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
        "\n");
    const QByteArray call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"approve","arguments":)"
        R"({"tool_name":"Bash","input":{"command":"ls -la","description":"一覧"},"tool_use_id":"t"}}})"
        "\n";
    runRoundTrips(state, helper, call);
    ApprovalServer::removeHandler(chat);
}

// Reference: the same line echoed by /bin/cat through the same pipes and event loop.
void BM_Reference_CatPipeEcho(benchmark::State &state)
{
    // cat answers with the same bytes, so each round ends when the echoed line comes back.
    QProcess cat;
    cat.start(QStringLiteral("/bin/cat"), {});
    cat.waitForStarted();
    runRoundTrips(state,
        cat,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"
        "\n");
}

// Reference: a bare Unix socket echo of one line, connection already open.
void BM_Reference_UnixSocketEcho(benchmark::State &state)
{
    // fds[0] is the benchmark's end and fds[1] is the echo thread's end.
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // Echoes whatever it reads until read returns 0 or an error; the shutdown after the loop
    // brings that about.
    std::thread echo([fd = fds[1]] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            ::write(fd, buffer, size_t(n));
    });
    const QByteArray line = R"({"session":"x","tool_name":"Bash","input":{}})"
                            "\n";
    std::vector<double> seconds;
    char buffer[4096];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ::write(fds[0], line.constData(), size_t(line.size()));
        // A stream socket may return the echo in pieces, so reading goes on until at least a whole
        // line's bytes are back.
        for (ssize_t got = 0; got < line.size();)
            got += ::read(fds[0], buffer, sizeof buffer);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds.push_back(s);
    }
    reportPercentiles(state, seconds);
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown above ends the thread's blocking read. The descriptors are closed only after
    // the join, so the thread never reads a closed one.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

// Spawns a program with piped stdin/stdout; when `line` is set, writes it and waits for the
// first answer line. Returns the seconds from spawn to that answer (or to the exit).
double spawnAndTime(
    const char *program, const std::vector<const char *> &arguments, const char *line)
{
    // in[0] becomes the child's stdin and in[1] is the parent's writing end; out[1] becomes the
    // child's stdout and out[0] is the parent's reading end.
    int in[2], out[2];
    ::pipe(in);
    ::pipe(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child drops the parent's ends; if it held in[1] itself, it would never see end of input
    // on stdin.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const char *a : arguments)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);

    // Timing starts before posix_spawn, so process creation and start-up are part of the figure.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    ::close(in[0]);
    ::close(out[1]);
    if (line)
        ::write(in[1], line, strlen(line));
    char buffer[4096];
    // Stops at the first chunk that holds a newline, or at end of file once the child exits, since
    // the parent closed its copy of out[1]. For /bin/true, which writes nothing, that point is its
    // exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        if (memchr(buffer, '\n', size_t(n)))
            break;
    // The clock stops before stdin is closed and the child is reaped, so the helper's shutdown is
    // not counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

void startToInitialize(benchmark::State &state, const char *executable)
{
    const QByteArray socketPath = QFile::encodeName(ApprovalServer::shared()->path());
    std::vector<double> seconds;
    for (auto _ : state) {
        // A fixed chat id is used and only initialize is sent, so the figure is start-up plus the
        // first answer.
        const double s = spawnAndTime(executable,
            {"--mcp-approval", socketPath.constData(), "00000000-0000-0000-0000-000000000001"},
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
            "\n");
        state.SetIterationTime(s);
        seconds.push_back(s);
    }
    reportPercentiles(state, seconds);
}

void BM_HelperStartToInitialize(benchmark::State &state)
{
    startToInitialize(state, VOREZARA_EXECUTABLE);
}

// Reference: the same helper mode in an executable that links QtCore alone.
void BM_Reference_CoreOnlyHelperStart(benchmark::State &state)
{
    startToInitialize(state, VOREZARA_CORE_HELPER);
}

// Reference: spawning /bin/true and waiting for its end.
void BM_Reference_SpawnTrue(benchmark::State &state)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        const double s = spawnAndTime("/bin/true", {}, nullptr);
        state.SetIterationTime(s);
        seconds.push_back(s);
    }
    reportPercentiles(state, seconds);
}

// UseManualTime makes the reported time the sum of the SetIterationTime values. The exchanges run
// 1,000 fixed iterations in microseconds; the cases that spawn a process run 50 in milliseconds.
BENCHMARK(BM_ApprovalRoundTrip)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_CatPipeEcho)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_UnixSocketEcho)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelperStartToInitialize)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_CoreOnlyHelperStart)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_SpawnTrue)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The socket goes into a private folder of this run, not the user's runtime folder.
    QTemporaryDir runtime;
    // Gives only the owner access to the folder that will hold the socket.
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before QCoreApplication is built and the server is started, so neither runs with the
    // previous value.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);
    ApprovalServer::shared()->start();
    // Every benchmark above needs the listening socket, so without it the run ends with status 1.
    if (!ApprovalServer::shared()->isListening())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped before runtime, the socket's folder, is removed at the end of main.
    ApprovalServer::shared()->stop();
    return 0;
}
