// Saving and loading a long chat (5,000 items, about 20 MB) through the chat file, beside
// `jq -c . chat.json > /dev/null` on the same file as the reference.
// Targets: save <= 150 ms, load <= 250 ms.

#include "agents/model/ChatArchive.h"
#include "platform/Files.h"
#include "platform/Json.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QUuid kChat = QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));

// A temporary home for the whole run, so the real one is never touched.
QTemporaryDir &home()
{
    static QTemporaryDir dir;
    static const bool pointed = [] {
        for (const char *name :
            {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            qputenv(name, dir.path().toUtf8());
        return true;
    }();
    (void)pointed;
    return dir;
}

QString words(std::mt19937 &random, int bytes)
{
    static const QStringList vocabulary{"the",
        "file",
        "function",
        "returns",
        "変更",
        "テスト",
        "を",
        "確認しました",
        "error",
        "value",
        "`ChatArchive::save`",
        "path",
        "src/agents/model/ChatItem.cpp",
        "because",
        "と",
        "ビルド",
        "が通ります",
        "```cpp\nint main() { return 0; }\n```",
        "- item",
        "\n\n## 次の手順\n",
        "build",
        "passes"};
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        text += vocabulary[random() % vocabulary.size()];
        text += random() % 12 == 0 ? u'\n' : u' ';
    }
    return text;
}

QString command(std::mt19937 &random)
{
    switch (random() % 4) {
    case 0:
        return "git status --porcelain && git diff --stat";
    case 1:
        return "rg -n \"ChatItem\" src tests | head -50";
    case 2:
        return "cmake --build build -j4 2>&1 | tail -40";
    default: // a script written inline, as agents do
        return "cat > /tmp/patch.py <<'EOF'\n" + words(random, 2500 + int(random() % 15000))
            + "\nEOF\npython3 /tmp/patch.py";
    }
}

// A realistic mix: mostly tool calls and answers, some prompts, change sets and notices.
QList<ChatItem> longChat()
{
    std::mt19937 random(42);
    QList<ChatItem> items;
    items.reserve(5000);
    while (items.size() < 5000) {
        const unsigned roll = random() % 100;
        if (roll < 10) {
            items.append(ChatItem::user(words(random, 150 + int(random() % 1800))));
        } else if (roll < 38) {
            items.append(ChatItem::assistant(words(random, 600 + int(random() % 11000)),
                random() % 2 ? std::optional<QString>(QString::number(random())) : std::nullopt));
        } else if (roll < 88) {
            items.append(ChatItem::tool(random() % 3 ? "Bash" : "Edit",
                command(random),
                random() % 20 ? ChatItem::ToolState::Done : ChatItem::ToolState::Failed,
                "toolu_" + QString::number(random(), 16)));
        } else if (roll < 93) {
            ChangeSet set{QString::number(random(), 16).repeated(5),
                QString::number(random(), 16).repeated(5),
                {},
                {},
                false};
            const int files = 1 + int(random() % 40);
            for (int f = 0; f < files; ++f)
                set.files.append({"src/module" + QString::number(f) + "/ファイル"
                        + QString::number(random() % 100) + ".cpp",
                    GitChange::Kind(random() % 3),
                    qint64(random() % 400),
                    qint64(random() % 200)});
            items.append(ChatItem::changeSet(set));
        } else if (roll < 96) {
            items.append(ChatItem::approval("Write",
                "src/new/file" + QString::number(random()) + ".cpp",
                ChatItem::ApprovalState::Allowed));
        } else if (roll < 98) {
            items.append(ChatItem::notice("Claude Code の会話を続けます"));
        } else {
            items.append(ChatItem::error("Claude Code が終了しました（1）\n" + words(random, 300)));
        }
    }
    return items;
}

const QList<ChatItem> &chat()
{
    static const QList<ChatItem> items = longChat();
    return items;
}

// The peak memory of one more run of `work`, above the resident size when it started. Freed heap
// is handed back and the kernel's high-water mark reset first (where allowed), so that memory
// kept from the timed rounds does not hide the growth. Not timed: on a fresh heap every page is
// faulted in anew, which in a virtual machine can cost more than the work itself.
template <typename Work> double peakMegabytes(Work &&work)
{
    malloc_trim(0);
    if (FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    work();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    return double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}

double fileMegabytes()
{
    return double(QFile(ChatArchive::fileFor(kChat)).size()) / (1024.0 * 1024.0);
}

void Save(benchmark::State &state)
{
    home();
    const QList<ChatItem> &items = chat();
    for (auto _ : state)
        ChatArchive::save(items, kChat);
    state.counters["items"] = double(items.size());
    state.counters["file_MB"] = fileMegabytes();
    state.counters["peak_MB"] = peakMegabytes([&] { ChatArchive::save(items, kChat); });
}

void Load(benchmark::State &state)
{
    home();
    if (!QFile::exists(ChatArchive::fileFor(kChat)))
        ChatArchive::save(chat(), kChat);
    qsizetype count = 0;
    for (auto _ : state)
        count = ChatArchive::load(kChat).items.size();
    if (count != chat().size())
        state.SkipWithError("the chat did not load whole");
    state.counters["items"] = double(count);
    state.counters["file_MB"] = fileMegabytes();
    state.counters["peak_MB"] =
        peakMegabytes([&] { benchmark::DoNotOptimize(ChatArchive::load(kChat)); });
}

// Where the time goes: the same work without the disk, through the byte-level coder that the
// chat file uses and through QJsonDocument. EncodeStream streams to /dev/null as Save streams
// to its file; EncodeBytes and Encode build the whole document in fresh memory, whose pages
// cost much to fault in on this virtual machine.
void EncodeStream(benchmark::State &state)
{
    const QList<ChatItem> &items = chat();
    QFile sink(QStringLiteral("/dev/null"));
    if (!sink.open(QIODevice::WriteOnly))
        state.SkipWithError("no /dev/null");
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatItems::writeJson(items, &sink));
}

void EncodeBytes(benchmark::State &state)
{
    const QList<ChatItem> &items = chat();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatItems::toJsonBytes(items));
}

void DecodeBytes(benchmark::State &state)
{
    const QByteArray bytes = ChatItems::toJsonBytes(chat());
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatItems::fromJsonBytes(bytes));
}

void Encode(benchmark::State &state)
{
    const QList<ChatItem> &items = chat();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::compact(ChatItems::toJson(items)));
}

void Decode(benchmark::State &state)
{
    const QByteArray bytes = Json::compact(ChatItems::toJson(chat()));
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatItems::fromJson(Json::parseArray(bytes).value()));
}

void ReadFile(benchmark::State &state)
{
    home();
    if (!QFile::exists(ChatArchive::fileFor(kChat)))
        ChatArchive::save(chat(), kChat);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Files::readBounded(ChatArchive::fileFor(kChat), ChatArchive::MaxFileBytes));
}

// The reference: jq reading and re-printing the same file.
void JqReference(benchmark::State &state)
{
    home();
    if (!QFile::exists(ChatArchive::fileFor(kChat)))
        ChatArchive::save(chat(), kChat);
    const QByteArray path = QFile::encodeName(ChatArchive::fileFor(kChat));
    double peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("jq", "jq", "-c", ".", path.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? "jq is not installed: no reference figure"
                    : "jq failed on the chat file");
            break;
        }
        peak = std::max(peak, double(usage.ru_maxrss) / 1024.0);
    }
    state.counters["file_MB"] = fileMegabytes();
    state.counters["peak_MB"] = peak; // jq's own peak resident size
}

// The console output plus, at the end, each figure as a share of jq's on the same file, which
// stays meaningful on a shared machine whose load changes all the figures together.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto jq = m_ms.find("JqReference");
        if (jq == m_ms.end() || jq->second <= 0)
            return;
        for (const char *name : {"Save", "Load"}) {
            if (const auto it = m_ms.find(name); it != m_ms.end())
                std::printf("%s / jq = %.3f (%.1f ms against %.1f ms)\n",
                    name,
                    it->second / jq->second,
                    it->second,
                    jq->second);
        }
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

BENCHMARK(Save)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(EncodeStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(EncodeBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(DecodeBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(JqReference)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("targets",
        "Save <= 150 ms, Load <= 250 ms (one core); JqReference = jq -c . chat.json > /dev/null");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
