// Streaming text into a long chat, and the memory of idle loaded chats, each beside the raw
// operation it stands for.
#include "agents/model/ChatArchive.h"
#include "agents/session/ChatSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Number of deltas per timed round. The reference and contrast cases use the same count, so their
// totals compare.
constexpr int Deltas = 10'000;
constexpr int ExistingItems = 2'000;
// 15 characters each, so one round appends 150,000 characters to the reply.
const QString kDelta = QStringLiteral("streamed words ");

// The session's runner in these benchmarks. send only records that it was called, stop and suspend
// do nothing, and report hands an event to deliver as if the agent had produced it.
class BenchRunner : public AgentRunner
{
public:
    bool sent = false;
    void send(const QString &) override { sent = true; }
    void stop() override { }
    void suspend() override { }
    void report(const AgentEvent &event) { deliver(event); }
};

// Items repeat in fours: user, tool, then two assistant replies. So 2,000 items hold 500 user, 500
// tool and 1,000 assistant items.
QList<ChatItem> sampleItems(int count)
{
    QList<ChatItem> items;
    items.reserve(count);
    const QString words = QStringLiteral(
        "この変更でテストが通るようになりました。 The parser now accepts the extra members. ");
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
            items << ChatItem::user(QStringLiteral("Prompt %1: ").arg(i) + words);
            break;
        case 1:
            items << ChatItem::tool(QStringLiteral("Bash"),
                QStringLiteral("make test -j4"),
                ChatItem::ToolState::Done,
                QStringLiteral("toolu_%1").arg(i));
            break;
        default:
            items << ChatItem::assistant(words.repeated(3));
        }
    }
    return items;
}

// Loading finishes through the event loop, so the loop is pumped, blocking between events, until
// loading() turns false.
void waitLoaded(ChatSession &chat)
{
    while (chat.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Returns only once the chat's items are loaded, so callers measure a settled session.
std::unique_ptr<ChatSession> loadedChat(const QUuid &id)
{
    auto chat = std::make_unique<ChatSession>(id,
        QDir::tempPath(),
        AgentKind::Claude,
        AgentMode::Full,
        std::nullopt,
        std::nullopt,
        std::nullopt);
    waitLoaded(*chat);
    return chat;
}

// The second field of statm is the count of resident pages: 25,600 pages of 4,096 bytes give
// 104,857,600 bytes. Returns 0 if the file can't be opened.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE));
}

// Bytes the allocator has handed out and not taken back, over every thread's arena.
double heapBytes()
{
    // uordblks counts bytes in use from the arenas, and hblkhd counts bytes in separately mapped
    // blocks.
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Covers the deltas of every iteration: with 3 iterations of 10,000, p99 is element 29,699 of
// 30,000 and the max is the last element.
void reportStalls(benchmark::State &state, std::vector<double> &seconds)
{
    std::sort(seconds.begin(), seconds.end());
    state.counters["delta_p99_us"] = seconds[size_t(0.99 * double(seconds.size() - 1))] * 1e6;
    state.counters["delta_max_us"] = seconds.back() * 1e6;
}

// 10,000 deltas into a chat that already holds `state.range(0)` items, as the runner reports
// them; the event loop runs every 100 deltas so that the debounced saves happen as they would.
void BM_SessionDeltas(benchmark::State &state)
{
    const QUuid id = QUuid::createUuid();
    // Saved before the loop, so every iteration loads the same state.range(0) items.
    ChatArchive::save(sampleItems(int(state.range(0))), id);
    // Makes the session create a BenchRunner. The factory is reset to nullptr at the end of the
    // case.
    ChatSession::setRunnerFactory(AgentKind::Claude,
        [](ChatSession &, const AgentOptions &) { return std::make_unique<BenchRunner>(); });
    std::vector<double> seconds;
    seconds.reserve(size_t(Deltas));
    for (auto _ : state) {
        // Loading, sending and the wait for the runner stay outside the timing.
        state.PauseTiming();
        auto chat = loadedChat(id);
        chat->send(QStringLiteral("stream please"));
        auto *runner = static_cast<BenchRunner *>(chat->runner());
        // Deltas are reported only after the session has passed its prompt to the runner.
        while (!runner->sent)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
        // Each delta is timed on its own. Events are processed at i = 0, 100, …, 9,900, which is
        // 100 times a round.
        for (int i = 0; i < Deltas; ++i) {
            const auto t0 = Clock::now();
            runner->report(AgentEvent::textDelta(QStringLiteral("k"), kDelta));
            seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        // Shutdown and the flush of pending saves stay untimed, but they finish before the next
        // iteration loads the chat again.
        state.PauseTiming();
        chat->shutdown();
        ChatSession::flushSaves();
        chat.reset();
        state.ResumeTiming();
    }
    reportStalls(state, seconds);
    ChatSession::setRunnerFactory(AgentKind::Claude, nullptr);
    ChatArchive::remove(id);
}
BENCHMARK(BM_SessionDeltas)
    ->Arg(ExistingItems)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Reference: the same 10,000 appends to one string, nothing else.
void BM_ReferenceRawAppend(benchmark::State &state)
{
    for (auto _ : state) {
        QString text;
        for (int i = 0; i < Deltas; ++i)
            text += kDelta;
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ReferenceRawAppend)->Unit(benchmark::kMillisecond);

// Contrast: what republishing the whole 2,000-item list with every delta would cost.
void BM_ContrastCopyListPerDelta(benchmark::State &state)
{
    QList<ChatItem> items = sampleItems(ExistingItems);
    // An empty assistant reply that the deltas then grow.
    items << ChatItem::assistant(QString(), QStringLiteral("k"));
    for (auto _ : state) {
        for (int i = 0; i < Deltas; ++i) {
            items.last().text += kDelta;
            QList<ChatItem> published = items;
            // Forces the copy to own its element array, so every delta copies all 2,001 items.
            published.detach();
            benchmark::DoNotOptimize(published);
        }
    }
}
// Only one iteration, because each one runs 10,000 full list copies.
BENCHMARK(BM_ContrastCopyListPerDelta)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory of `state.range(0)` idle loaded chats of 2,000 items each. Reference: the
// chat file's size on disk and the decoded item list alone.
void BM_IdleChatMemory(benchmark::State &state)
{
    const int chats = int(state.range(0));
    const QList<ChatItem> items = sampleItems(ExistingItems);
    std::vector<QUuid> ids;
    for (int i = 0; i < chats; ++i) {
        ids.push_back(QUuid::createUuid());
        ChatArchive::save(items, ids.back());
    }
    // All chats were saved from the same list, so the first file's size stands for each.
    const double fileBytes = double(QFile(ChatArchive::fileFor(ids.front())).size());
    for (auto _ : state) {
        std::vector<std::unique_ptr<ChatSession>> loaded;
        const double rssBefore = residentBytes();
        const double heapBefore = heapBytes();
        for (const QUuid &id : ids)
            loaded.push_back(loadedChat(id));
        // Per chat: 50 chats that add 100 MiB of resident memory give 2,048 KiB each.
        state.counters["rss_per_chat_kib"] = (residentBytes() - rssBefore) / chats / 1024.0;
        state.counters["heap_per_chat_kib"] = (heapBytes() - heapBefore) / chats / 1024.0;

        // Loaded while the sessions are still alive, so the difference counts only the plain
        // lists.
        std::vector<QList<ChatItem>> lists;
        const double listBefore = heapBytes();
        for (const QUuid &id : ids)
            lists.push_back(ChatArchive::load(id).items);
        state.counters["ref_list_heap_per_chat_kib"] = (heapBytes() - listBefore) / chats / 1024.0;
        state.counters["ref_file_kib"] = fileBytes / 1024.0;
        // Sessions are shut down and saves are flushed before loaded leaves scope and destroys
        // them.
        for (auto &chat : loaded)
            chat->shutdown();
        ChatSession::flushSaves();
    }
    for (const QUuid &id : ids)
        ChatArchive::remove(id);
}
BENCHMARK(BM_IdleChatMemory)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Never the real home: every file of the run lives in a temporary folder.
    QTemporaryDir home;
    for (const char *name :
        {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Pending saves are written while home still exists; the temporary folder is removed when main
    // returns.
    ChatSession::flushSaves();
    return 0;
}
