#include "agents/session/MemoryReaper.h"
#include "agents/session/ChatSession.h"
#include "agents/session/ChatStore.h"
#include "chat/transcript/ChatHostStore.h"
#include "support/TempHome.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

#include <QTest>

#include <functional>

class MemoryReaperTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        ProjectStore::shared()->reload();
        forgetViews();
    }
    void TearDown() override
    {
        forgetViews();
        ChatStore::shared()->reset();
        ChatSession::flushSaves();
        ProjectStore::shared()->reload();
        TempHome::TearDown();
    }
    static void forgetViews()
    {
        const QList<QUuid> cached = ChatHostStore::shared()->order();
        for (const QUuid &id : cached)
            ChatHostStore::shared()->remove(id);
    }
    // A stored project of seven chats whose last activity lies `secondsAgo(i)` back.
    static Project storeProject(const QString &folder, const std::function<qint64(int)> &secondsAgo)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Project project;
        project.id = QUuid::createUuid();
        project.path = folder;
        for (int i = 0; i < 7; ++i) {
            Session s;
            s.id = QUuid::createUuid();
            s.title = QStringLiteral("チャット %1").arg(i);
            s.lastActive = now.addSecs(-secondsAgo(i));
            project.sessions << s;
        }
        ProjectStore::shared()->setProjects({project});
        return project;
    }
};

TEST_F(MemoryReaperTest, ReleasesOnlyFoldedChatsIdleForAnHourAndDropsTheirViews)
{
    const QString folder = makeDir("project");
    // Seven chats, newest first: five stay unfolded; of the two folded ones, one has been idle
    // for 59 minutes and one for 61.
    const Project project = storeProject(folder, [](int i) {
        return i < 5 ? 60 * i : i == 5 ? 59 * 60 : 61 * 60;
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<Session> ordered = ProjectStore::shared()->projects().first().orderedSessions();
    for (const Session &s : ordered) {
        ChatStore::shared()->session(s, folder, project.id);
        ChatHostStore::shared()->shown(s.id);
    }
    for (const Session &s : ordered)
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !ChatStore::shared()->loaded(s.id)->loading(); }, 10000));

    MemoryReaper::run();

    QSet<QUuid> released;
    for (const Session &s : ordered) {
        if (!ChatStore::shared()->loaded(s.id))
            released.insert(s.id);
    }
    QSet<QUuid> expected;
    for (const Session &s : ordered) {
        if (s.lastActive && s.lastActive->secsTo(now) > 3600 && ordered.indexOf(s) >= 5)
            expected.insert(s.id);
    }
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(released, expected);
    for (const QUuid &id : released)
        EXPECT_FALSE(ChatHostStore::shared()->contains(id));
    EXPECT_EQ(ChatHostStore::shared()->order().size(), 6);
}

TEST_F(MemoryReaperTest, AChatAWindowShowsIsSparedAndALoadingOneKeepsItsSessionButNotItsView)
{
    const QString folder = makeDir("project");
    // Five recent chats stay unfolded; the two behind them are folded and long idle.
    const Project project = storeProject(folder, [](int i) { return i < 5 ? 60 * i : 3600 * i; });
    const Session shown = project.sessions.at(5);
    const Session loading = project.sessions.at(6);

    for (const Session &s : std::as_const(project.sessions)) {
        if (s.id == loading.id)
            continue;
        ChatStore::shared()->session(s, folder, project.id);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !ChatStore::shared()->loaded(s.id)->loading(); }, 10000));
    }
    // Its file is read on a later turn of the event loop, so the pass below finds it loading.
    ChatSession *stillLoading = ChatStore::shared()->session(loading, folder, project.id);
    ASSERT_TRUE(stillLoading->loading());
    for (const Session &s : std::as_const(project.sessions))
        ChatHostStore::shared()->shown(s.id);

    Workspace window(project.id);
    window.selectSession(shown.id, project.id);
    ASSERT_TRUE(Workspace::openSessions().contains(shown.id));

    MemoryReaper::run();

    EXPECT_TRUE(ChatStore::shared()->loaded(shown.id));
    EXPECT_TRUE(ChatHostStore::shared()->contains(shown.id));
    EXPECT_EQ(ChatStore::shared()->loaded(loading.id), stillLoading);
    EXPECT_FALSE(ChatHostStore::shared()->contains(loading.id));
    EXPECT_EQ(ChatHostStore::shared()->order().size(), 6);
}
