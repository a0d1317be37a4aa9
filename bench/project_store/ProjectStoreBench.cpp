// Saving and loading a large project list: 200 projects with 100 chats each (20,000 sessions).
// What matters is the GUI thread: a debounced save must not stall it. The reference figure is
// encoding the list to its compact JSON text on the calling thread, which is what a save costs
// when it is done where the change was made.
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "workspace/ProjectStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int ProjectCount = 200;
constexpr int SessionsPerProject = 100;

QTemporaryDir *home;

QList<Project> makeProjects()
{
    QList<Project> list;
    for (int p = 0; p < ProjectCount; ++p) {
        Project project;
        project.id = QUuid::createUuid();
        project.path = home->path() + QStringLiteral("/projects/p%1").arg(p);
        QDir().mkpath(project.path);
        project.repo = QStringLiteral("owner/repo-%1").arg(p);
        for (int s = 0; s < SessionsPerProject; ++s) {
            Session session;
            session.id = QUuid::createUuid();
            session.kind = s % 10 == 9 ? Session::Kind::Terminal : Session::Kind::Chat;
            session.title = QStringLiteral("ログインの不具合を直す %1").arg(s);
            session.agent = AgentKind::Claude;
            session.mode = AgentMode::Edits;
            session.model = QStringLiteral("opus");
            session.conversationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
            session.lastActive = QDateTime::currentDateTimeUtc().addSecs(-s * 60);
            if (s % 7 == 0)
                session.unread = true;
            project.sessions.append(session);
        }
        list.append(project);
    }
    return list;
}

const QList<Project> &projects()
{
    static const QList<Project> list = makeProjects();
    return list;
}

QJsonArray encodeAll(const QList<Project> &list)
{
    QJsonArray array;
    for (const Project &p : list)
        array.append(p.toJson());
    return array;
}

void waitFor(QObject *sender, void (ProjectStore::*signal)())
{
    QEventLoop loop;
    QObject::connect(static_cast<ProjectStore *>(sender), signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reference: the whole encoding on the calling thread.
void BM_Reference_EncodeOnCallingThread(benchmark::State &state)
{
    const QList<Project> &list = projects();
    for (auto _ : state) {
        const QByteArray bytes = QJsonDocument(encodeAll(list)).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(bytes.size());
    }
}

// Ours: what the GUI thread spends on one debounced save (the rest runs on the encoder thread).
void BM_GuiThreadPerDebouncedSave(benchmark::State &state)
{
    ProjectStore store;
    QList<Project> list = projects();
    store.setProjects(list);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list[round % ProjectCount].sessions[0].title = QString::number(round);
        ++round;
        store.setProjects(list); // one workspace edit: a copy with one session changed
        state.ResumeTiming();
        store.saveInBackground();
        state.PauseTiming();
        waitFor(&store, &ProjectStore::saved);
        state.ResumeTiming();
    }
}

// The edit itself: assigning a list with one changed session (the store compares before it
// announces and schedules).
void BM_GuiThreadAssignOneChange(benchmark::State &state)
{
    ProjectStore store;
    QList<Project> list = projects();
    store.setProjects(list);
    int round = 0;
    for (auto _ : state) {
        list[round % ProjectCount].sessions[0].title = QString::number(round);
        ++round;
        store.setProjects(list);
    }
}

// The encoder thread's whole job per save, for scale (not on the GUI thread).
void BM_EncoderThreadPerSave(benchmark::State &state)
{
    QList<Project> list = projects();
    int round = 0;
    for (auto _ : state) {
        list[round % ProjectCount].sessions[0].title = QString::number(round);
        ++round;
        Defaults::shared()->setValue(ProjectStore::StoreKey, encodeAll(list));
    }
}

// Part of the encoder's job runs under the defaults store's lock (it compares the new value
// with the stored one); a GUI-thread read of any setting waits that long at worst.
void BM_DefaultsCompareUnderLock(benchmark::State &state)
{
    QList<Project> list = projects();
    const QJsonValue before = encodeAll(list);
    list.last().sessions.last().title = QStringLiteral("changed");
    const QJsonValue after = encodeAll(list);
    for (auto _ : state)
        benchmark::DoNotOptimize(before == after);
}

// Launch: reading 20,000 sessions back (decoding and one folder check per project).
void BM_LoadAtLaunch(benchmark::State &state)
{
    Defaults::shared()->setValue(ProjectStore::StoreKey, encodeAll(projects()));
    for (auto _ : state) {
        ProjectStore store;
        benchmark::DoNotOptimize(store.projects().size());
    }
}

// Reference for the launch: parsing the compact JSON text alone.
void BM_Reference_ParseJsonText(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(encodeAll(projects())).toJson(QJsonDocument::Compact);
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).array().size());
}

} // namespace

BENCHMARK(BM_Reference_EncodeOnCallingThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiThreadPerDebouncedSave)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GuiThreadAssignOneChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncoderThreadPerSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsCompareUnderLock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAtLaunch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_ParseJsonText)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    home = &dir;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    Defaults::shared()->reload();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Defaults::shared()->sync();
    return 0;
}
