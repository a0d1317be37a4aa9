#include "agents/session/ChatStore.h"
#include "agents/catalog/AgentPreferences.h"
#include "agents/session/ChatSession.h"
#include "remote/RemoteChatHooks.h"
#include "support/TempHome.h"
#include "workspace/ProjectStore.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A runner the test drives: it keeps what the chat sent and reports what the test says.
class ScriptedRunner : public AgentRunner
{
public:
    QStringList sent;
    void send(const QString &text) override { sent << text; }
    void stop() override { deliver(AgentEvent::turnEnded(QStringLiteral("止めました"))); }
    void suspend() override { }
    void report(const AgentEvent &event) { deliver(event); }
};

// Stands in for the remote client: mirrors chats of remote projects and records closes.
class FakeRemote : public RemoteChatHooks
{
public:
    QHash<const ChatSession *, QString> hosts;
    QStringList closed;

    ChatSession *chatSession(const Session &record, const QUuid &, const QString &host) override
    {
        if (!record.isChat())
            return nullptr;
        auto *chat = new ChatSession(record.id,
            QString(),
            AgentKind::Claude,
            AgentMode::Manual,
            std::nullopt,
            std::nullopt,
            std::nullopt);
        hosts.insert(chat, host);
        return chat;
    }
    std::optional<QString> hostOf(const ChatSession *chat) const override
    {
        const auto it = hosts.constFind(chat);
        return it == hosts.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void close(ChatSession *chat) override { closed << hosts.value(chat); }
};

class ChatStore_ : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        folder = makeDir("project");
        ProjectStore::shared()->reload();
        ChatSession::setRunnerFactory(
            AgentKind::Claude, [this](ChatSession &chat, const AgentOptions &) {
                auto runner = std::make_unique<ScriptedRunner>();
                runners[chat.id()] = runner.get();
                return runner;
            });
    }
    void TearDown() override
    {
        store.reset();
        ChatSession::setRunnerFactory(AgentKind::Claude, nullptr);
        ChatSession::flushSaves();
        ProjectStore::shared()->reload();
        TempHome::TearDown();
    }

    // One local project holding these sessions.
    QUuid addProject(
        const QList<Session> &sessions, const std::optional<QString> &remote = std::nullopt)
    {
        Project p;
        p.id = QUuid::createUuid();
        p.path = remote ? QStringLiteral("/remote/path") : folder;
        p.sessions = sessions;
        p.remote = remote;
        QList<Project> list = ProjectStore::shared()->projects();
        list.append(p);
        ProjectStore::shared()->setProjects(list);
        return p.id;
    }

    static Session record(const std::optional<QString> &conversation = std::nullopt)
    {
        Session s;
        s.id = QUuid::createUuid();
        s.title = QStringLiteral("チャット");
        s.conversationID = conversation;
        return s;
    }

    static Session stored(const QUuid &id)
    {
        for (const Project &p : ProjectStore::shared()->projects()) {
            if (const Session *s = p.session(id))
                return *s;
        }
        return {};
    }

    ChatSession *loadedChat(const Session &s, const QUuid &project)
    {
        ChatSession *chat = store.session(s, folder, project);
        EXPECT_TRUE(QTest::qWaitFor([chat] { return !chat->loading(); }, 30000));
        return chat;
    }

    // Sends a prompt and waits until the runner has it: the chat is then running.
    ScriptedRunner *startTurn(ChatSession *chat)
    {
        chat->send(QStringLiteral("こんにちは"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return runners.value(chat->id()) && !runners[chat->id()]->sent.isEmpty(); },
            5000));
        return runners.value(chat->id());
    }

    QString folder;
    FakeRemote remote; // outlives the store that points at it
    ChatStore store;
    QHash<QUuid, ScriptedRunner *> runners;
};

} // namespace

TEST_F(ChatStore_, OneChatPerSessionWithTheRecordsOrTheRememberedSettings)
{
    AgentPreferences::setLastAgent(AgentKind::Codex);
    AgentPreferences::setLastMode(AgentMode::Plan);
    AgentPreferences::remember(
        AgentKind::Codex, QStringLiteral("gpt-6-sol"), QStringLiteral("high"));
    const Session bare = record();
    Session full = record(QStringLiteral("conv"));
    full.agent = AgentKind::Claude;
    full.mode = AgentMode::Auto;
    full.model = QStringLiteral("opus");
    full.forkOnResume = true;
    full.chrome = true;
    full.importedFrom = QStringLiteral("戻したチャット");
    const QUuid project = addProject({bare, full});

    ChatSession *chat = store.session(bare, folder, project);
    EXPECT_EQ(store.session(bare, folder, project), chat);
    EXPECT_EQ(store.loaded(bare.id), chat);
    EXPECT_EQ(chat->agent(), AgentKind::Codex);
    EXPECT_EQ(chat->mode(), AgentMode::Plan);
    EXPECT_EQ(chat->model(), QStringLiteral("gpt-6-sol"));
    EXPECT_EQ(chat->effort(), QStringLiteral("high"));
    EXPECT_FALSE(chat->forkOnResume());
    EXPECT_FALSE(chat->chrome());

    ChatSession *other = store.session(full, folder, project);
    EXPECT_NE(other, chat);
    EXPECT_EQ(other->agent(), AgentKind::Claude);
    EXPECT_EQ(other->mode(), AgentMode::Auto);
    EXPECT_EQ(other->model(), QStringLiteral("opus"));
    EXPECT_FALSE(other->effort()); // Claude has no remembered effort
    EXPECT_EQ(other->conversationID(), QStringLiteral("conv"));
    EXPECT_TRUE(other->forkOnResume());
    EXPECT_TRUE(other->chrome());
    EXPECT_EQ(other->importedFrom(), QStringLiteral("戻したチャット"));
    EXPECT_EQ(store.sessions().size(), 2);
}

TEST_F(ChatStore_, ConversationChangesAreWrittenBackAndAForkKeepsTheOriginal)
{
    Session restored = record(QStringLiteral("A"));
    restored.agent = AgentKind::Claude;
    restored.forkOnResume = true;
    restored.chrome = true;
    const QUuid project = addProject({restored});
    ProjectStore::shared()->save();

    ChatSession *chat = loadedChat(restored, project);
    QSignalSpy saved(ProjectStore::shared(), &ProjectStore::saved);
    QSignalSpy changed(ProjectStore::shared(), &ProjectStore::projectsChanged);
    ScriptedRunner *runner = startTurn(chat);
    ASSERT_TRUE(runner);
    runner->report(AgentEvent::conversationID(QStringLiteral("B")));
    Session now = stored(restored.id);
    EXPECT_EQ(now.conversationID, QStringLiteral("B"));
    EXPECT_EQ(now.originalConversationID, QStringLiteral("A"));
    EXPECT_FALSE(now.forkOnResume);
    EXPECT_EQ(now.chrome, true);
    EXPECT_EQ(now.mode, AgentMode::Edits); // the remembered mode, now stored

    // Nothing new, nothing written.
    const int changes = changed.count();
    runner->report(AgentEvent::conversationID(QStringLiteral("B")));
    EXPECT_EQ(changed.count(), changes);

    // The end of the turn stamps the activity and, with no window showing it, marks it unread.
    runner->report(AgentEvent::turnEnded());
    EXPECT_TRUE(stored(restored.id).lastActive);
    EXPECT_EQ(stored(restored.id).unread, true);

    // Browser control turned off leaves the key out rather than storing false.
    chat->setChrome(false);
    chat->settingsChanged();
    EXPECT_FALSE(stored(restored.id).chrome);
    EXPECT_EQ(stored(restored.id).originalConversationID, QStringLiteral("A"));

    ASSERT_TRUE(saved.wait(10000));
    EXPECT_FALSE(saved.wait(1200));
    EXPECT_EQ(saved.count(), 1);
    ProjectStore reread;
    EXPECT_EQ(reread.projects().first().sessions.first(), stored(restored.id));
}

TEST(ChatStoreWriteBack, ConversationRules)
{
    Session plain;
    plain.id = QUuid::createUuid();
    plain.conversationID = QStringLiteral("A");
    plain.forkOnResume = false;
    Session imported = plain;
    imported.forkOnResume = true;
    imported.originalConversationID = QStringLiteral("Z");
    Session fresh = plain;
    fresh.conversationID = std::nullopt;
    fresh.forkOnResume = true;

    const auto after = [](const Session &s, std::optional<QString> conversation) {
        return sessionAfterChatChange(
            s, AgentKind::Codex, conversation, AgentMode::Edits, std::nullopt, std::nullopt, false);
    };
    const Session a = after(plain, QStringLiteral("B"));
    EXPECT_FALSE(a.originalConversationID);
    EXPECT_FALSE(a.forkOnResume); // cleared whenever the conversation changes
    EXPECT_EQ(a.agent, AgentKind::Codex);
    const Session b = after(imported, QStringLiteral("B"));
    EXPECT_EQ(b.originalConversationID, QStringLiteral("Z")); // an original is never replaced
    const Session c = after(fresh, QStringLiteral("B"));
    EXPECT_FALSE(c.originalConversationID); // there was no old conversation to keep
    EXPECT_FALSE(c.forkOnResume);
    const Session d = after(imported, QStringLiteral("A"));
    EXPECT_EQ(d.forkOnResume, true); // same conversation: the fork is still to come
    EXPECT_EQ(after(d, QStringLiteral("A")), d);
}

TEST_F(ChatStore_, ReleaseSparesBusyChatsAndTheSetsFollowOnALaterTurn)
{
    const Session busy = record();
    const Session idle = record();
    const QUuid project = addProject({busy, idle});
    ChatSession *working = loadedChat(busy, project);
    QPointer<ChatSession> released = loadedChat(idle, project);

    ScriptedRunner *runner = startTurn(working);
    QTRY_VERIFY(store.working().contains(busy.id));
    store.release(busy.id);
    EXPECT_EQ(store.loaded(busy.id), working);

    runner->report(AgentEvent::turnEnded());
    EXPECT_FALSE(working->running());
    EXPECT_TRUE(store.working().contains(busy.id)); // recomputed on a later turn
    QTRY_VERIFY(store.working().isEmpty());
    EXPECT_EQ(store.nudges().value(busy.id), 1); // the turn's end asked for attention

    store.nudge(idle.id);
    EXPECT_EQ(store.nudges().value(idle.id), 1);

    QSignalSpy removed(&store, &ChatStore::removed);
    store.release(idle.id);
    EXPECT_FALSE(store.loaded(idle.id));
    EXPECT_EQ(removed.count(), 1);
    QTRY_VERIFY(released.isNull());
    EXPECT_NE(store.session(idle, folder, project), nullptr); // made anew on demand
}

TEST_F(ChatStore_, MirroredChatsComeFromTheRemoteClientAndLeaveWithTheirHost)
{
    store.setRemoteHooks(&remote);
    const Session mirroredRecord = record();
    Session terminal = record();
    terminal.kind = Session::Kind::Terminal;
    const Session localRecord = record();
    const QUuid hostProject = addProject({mirroredRecord, terminal}, QStringLiteral("host-1"));
    const QUuid localProject = addProject({localRecord});

    ChatSession *mirrored = loadedChat(mirroredRecord, hostProject);
    EXPECT_TRUE(remote.hostOf(mirrored));
    EXPECT_FALSE(remote.hostOf(store.session(terminal, folder, hostProject))); // not a chat: local
    ChatSession *local = loadedChat(localRecord, localProject);

    startTurn(mirrored);
    EXPECT_TRUE(mirrored->running());
    EXPECT_FALSE(store.anyRunning());
    startTurn(local);
    EXPECT_TRUE(store.anyRunning());

    store.shutdownAll();
    EXPECT_EQ(remote.closed, QStringList{"host-1"});
    EXPECT_FALSE(local->running());
    EXPECT_EQ(store.sessions().size(), 3);

    store.dropRemote("host-2");
    EXPECT_EQ(store.sessions().size(), 3);
    store.dropRemote("host-1");
    EXPECT_FALSE(store.loaded(mirroredRecord.id));
    EXPECT_EQ(store.loaded(localRecord.id), local);
    EXPECT_EQ(remote.closed, (QStringList{"host-1", "host-1"}));
    QTRY_VERIFY(store.working().isEmpty());
}
