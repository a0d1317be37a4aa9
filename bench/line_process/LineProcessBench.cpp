// Throughput of stream-JSON lines from a child to onLine, and the longest the GUI thread goes
// without running a timer meanwhile; beside `cat` of the same file to /dev/null.
#include "agents/process/LineProcess.h"
#include "agents/process/ShellEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>

namespace {

constexpr qint64 StreamBytes = 50 * 1024 * 1024;

QString g_stream; // the 50 MB file

// The captured agent stream repeated to 50 MB; a synthetic event line if it is not at hand.
QString writeStream(const QString &folder)
{
    QFile source(QStringLiteral(VOREZARA_AGENT_STREAMS "/claude-two-prompts.stdout.jsonl"));
    QByteArray sample = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    if (sample.isEmpty()) {
        sample = R"({"type":"assistant","message":{"content":[{"type":"text","text":")"
            + QStringLiteral("変更を確認しました。").repeated(40).toUtf8() + "\"}]}}\n";
    }
    if (!sample.endsWith('\n'))
        sample += '\n';
    const QString path = folder + QStringLiteral("/stream.jsonl");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (qint64 written = 0; written < StreamBytes; written += sample.size())
        file.write(sample);
    return path;
}

// A 1 ms timer on the GUI thread: the longest gap between its ticks is the longest stall.
class StallProbe
{
public:
    StallProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start();
    }
    double longestMs() const { return m_longestMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

void BM_LineProcessToOnLine(benchmark::State &state)
{
    const qint64 size = QFile(g_stream).size();
    double longestStallMs = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        QEventLoop loop;
        LineProcess process(QStringLiteral("/bin/cat"), {g_stream}, QDir::tempPath());
        qint64 delivered = 0;
        process.onLine = [&](const QString &line) {
            delivered += line.size();
            ++lines;
        };
        process.onExit = [&](int, const QString &) { loop.quit(); };

        QElapsedTimer clock;
        clock.start();
        StallProbe probe;
        if (!process.run().ok()) {
            state.SkipWithError("cat did not start");
            return;
        }
        loop.exec();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        longestStallMs = std::max(longestStallMs, probe.longestMs());
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["longest_gui_stall_ms"] = longestStallMs;
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
}

// Reference: the longest stall of an idle GUI thread over a comparable time, which is what the
// machine's scheduler alone costs.
void BM_IdleEventLoop(benchmark::State &state)
{
    double longestStallMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(150, &loop, &QEventLoop::quit);
        StallProbe probe;
        loop.exec();
        longestStallMs = std::max(longestStallMs, probe.longestMs());
    }
    state.counters["longest_gui_stall_ms"] = longestStallMs;
}

// Reference: the same file through cat, thrown away; the pipe and the child cost no less than this.
void BM_CatToDevNull(benchmark::State &state)
{
    const qint64 size = QFile(g_stream).size();
    for (auto _ : state) {
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        cat.start(QStringLiteral("/bin/cat"), {g_stream});
        cat.waitForFinished(-1);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Reference: cat through a pipe read and split into lines by `wc -l`.
void BM_CatPipedToWc(benchmark::State &state)
{
    const qint64 size = QFile(g_stream).size();
    for (auto _ : state) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        shell.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("cat \"$0\" | wc -l"), g_stream});
        shell.waitForFinished(-1);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CatPipedToWc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LineProcessToOnLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The program's own environment stands in for the login shell's.
    QMap<QString, QString> env;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        env.insert(key, own.value(key));
    ShellEnvironment::setForTesting(env);

    QTemporaryDir folder;
    g_stream = writeStream(folder.path());
    if (g_stream.isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
