// Start-up of the real application to its first painted window, and the resident memory of
// the idle window, with an empty profile and with 50 projects of 20 chats each; beside the
// same figures for a plain Qt widgets window (the floor any Qt application pays).
#include "agents/model/ChatArchive.h"
#include "agents/model/ChatItem.h"
#include "platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>

#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;
// Waiting this long after the first paint lets the child reach its idle state before its resident
// memory is read.
constexpr int IdleSettleMs = 1500;

// The profile's files live in its temporary folder, which exists for as long as the Profile object
// does.
struct Profile
{
    QTemporaryDir dir;
    QString home() const { return dir.path(); }
};

// HOME and every XDG folder point inside the profile, so the child reads and writes there and not
// in the user's own folders. The offscreen platform lets it paint with no display.
// VOREZARA_REPORT_FIRST_PAINT is set for the child, and measure waits for a "first-paint" line on
// its standard output.
QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VOREZARA_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    return env;
}

// A profile whose project list holds `projects` folders of `chats` chats, each chat with a
// stored transcript of a few turns.
Profile *makeProfile(int projects, int chats)
{
    auto *profile = new Profile;
    const QString home = profile->home();
    // The runtime folder is created and restricted to its owner before XDG_RUNTIME_DIR is pointed
    // at it.
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(home + QStringLiteral("/.config/VORezara"));
    // This process's XDG_DATA_HOME is switched to the profile's data folder while the transcripts
    // are saved, so that those saves see the folder the child will be given. The old value is put
    // back before returning.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());

    QJsonArray list;
    for (int p = 0; p < projects; ++p) {
        const QString folder = home + QStringLiteral("/code/project-%1").arg(p);
        // Each project folder gets a .git/HEAD that names branch main, so it looks like a
        // repository.
        QDir().mkpath(folder + QStringLiteral("/.git"));
        QFile head(folder + QStringLiteral("/.git/HEAD"));
        if (head.open(QIODevice::WriteOnly))
            head.write("ref: refs/heads/main\n");
        QJsonArray sessions;
        for (int c = 0; c < chats; ++c) {
            const QUuid id = QUuid::createUuid();
            sessions.append(QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                {QStringLiteral("kind"), QStringLiteral("chat")},
                {QStringLiteral("title"), QStringLiteral("チャット %1-%2").arg(p).arg(c)},
                {QStringLiteral("agent"), QStringLiteral("claude")}});
            QList<ChatItem> items;
            // Each chat has five turns of three items: a user prompt, a finished Read tool call
            // and a 400-character reply. That is 15 items per transcript, and the full profile
            // stores 50 × 20 = 1000 transcripts.
            for (int turn = 0; turn < 5; ++turn) {
                items.append(
                    ChatItem::user(QStringLiteral("ファイルを読んで直してください %1").arg(turn)));
                items.append(ChatItem::tool(QStringLiteral("Read"),
                    folder + QStringLiteral("/src/main.cpp"),
                    ChatItem::ToolState::Done,
                    QStringLiteral("t%1").arg(turn)));
                items.append(ChatItem::assistant(QString(400, u'あ')));
            }
            ChatArchive::save(items, id);
        }
        list.append(QJsonObject{{QStringLiteral("id"), Json::uuidString(QUuid::createUuid())},
            {QStringLiteral("path"), folder},
            {QStringLiteral("sessions"), sessions}});
    }
    // The project list is stored under projects.v1 next to two settings. storedProjects reads the
    // same key back after the runs.
    const QJsonObject defaults{{QStringLiteral("textScale"), QStringLiteral("small")},
        {QStringLiteral("setupWizardDone"), true},
        {QStringLiteral("projects.v1"), list}};
    QFile file(home + QStringLiteral("/.config/VORezara/defaults.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(defaults).toJson(QJsonDocument::Compact));
    qputenv("XDG_DATA_HOME", savedData);
    return profile;
}

// Reads the VmRSS line of /proc/<pid>/status, which is in kilobytes. For example, "VmRSS:   123456
// kB" becomes "123456 kB" after mid(6) and trimming, and its first field gives 123456. The result
// is 0 when the file or the line is missing.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts the program, times it to its first paint, then lets it idle and reads its memory.
void measure(benchmark::State &state, const QString &program, const QString &home)
{
    double rssSum = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environmentFor(home));
        const auto t0 = Clock::now();
        process.start(program, {});
        QByteArray out;
        // Output is accumulated because the marker can be split across two reads. The 50 ms wait
        // makes the exit check run again even when the child prints nothing.
        while (!out.contains("first-paint") && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
        }
        // The iteration time is recorded before the check, so a run that never painted still
        // reports how long it waited.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!out.contains("first-paint")) {
            state.SkipWithError("no window was painted");
            break;
        }
        // The child is still running here, so its memory is read after the settle time.
        QThread::msleep(IdleSettleMs);
        rssSum += double(residentKilobytes(process.processId())) / 1024.0;
        ++runs;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }
    // The memory figure is averaged over the runs that painted. It is left out when no run did.
    if (runs)
        state.counters["idle_rss_MB"] = rssSum / runs;
}

Profile *emptyProfile()
{
    // Each profile is built once, on first use, and shared across iterations and benchmarks. The
    // bare-window reference also uses the empty profile.
    static Profile *profile = makeProfile(0, 0);
    return profile;
}

Profile *fullProfile()
{
    static Profile *profile = makeProfile(50, 20);
    return profile;
}

void BM_FirstPaint_EmptyProfile(benchmark::State &state)
{
    measure(state, QStringLiteral(VOREZARA_EXECUTABLE), emptyProfile()->home());
}

// The projects the application stored back at quit: proof that it read the whole list.
int storedProjects(const QString &home)
{
    QFile file(home + QStringLiteral("/.config/VORezara/defaults.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Returns -1 when the file cannot be opened, and 0 when the text is not a JSON object or has
    // no projects.v1 array.
    return int(QJsonDocument::fromJson(file.readAll())
                   .object()
                   .value(QStringLiteral("projects.v1"))
                   .toArray()
                   .size());
}

void BM_FirstPaint_50Projects20Chats(benchmark::State &state)
{
    measure(state, QStringLiteral(VOREZARA_EXECUTABLE), fullProfile()->home());
    // This is read after measure has stopped every run, so it shows the list the last run stored.
    // 50 means every project was kept.
    state.counters["projects_kept"] = storedProjects(fullProfile()->home());
}

void BM_Reference_BareQtWindow(benchmark::State &state)
{
    measure(state, QStringLiteral(VOREZARA_BARE_WINDOW), emptyProfile()->home());
}

// Each benchmark makes exactly five launches and reports the manual times taken in measure.
BENCHMARK(BM_Reference_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstPaint_EmptyProfile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FirstPaint_50Projects20Chats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
