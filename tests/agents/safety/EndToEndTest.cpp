// The fake `claude` asks through the real helper mode of the application and the approval
// socket; it changes files of a real repository the way an agent's tools would.
#include "SafetyTestKit.h"

#include "agents/approval/ApprovalServer.h"
#include "agents/runners/ClaudeRunner.h"
#include "agents/session/ProjectPermissions.h"
#include "platform/Json.h"
#include "support/FakeAgent.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a FakeAgent scenario step that carries one stream-json output line in compact form.
QJsonObject out(const QJsonObject &line)
{
    return {{u"out"_s, QString::fromUtf8(Json::compact(line))}};
}

// The session line; {{session}} and {{cwd}} stay as placeholders in the scenario text.
QJsonObject init()
{
    return out({{u"type"_s, u"system"_s},
        {u"subtype"_s, u"init"_s},
        {u"session_id"_s, u"{{session}}"_s},
        {u"cwd"_s, u"{{cwd}}"_s}});
}

// An assistant message holding one tool_use block, which the chat takes as the agent using that
// tool.
QJsonObject toolUse(const QString &id, const QString &name, const QJsonObject &input)
{
    const QJsonObject block{
        {u"type"_s, u"tool_use"_s}, {u"id"_s, id}, {u"name"_s, name}, {u"input"_s, input}};
    return out({{u"type"_s, u"assistant"_s},
        {u"message"_s, QJsonObject{{u"content"_s, QJsonArray{block}}}},
        {u"session_id"_s, u"{{session}}"_s}});
}

// A successful result line, which ends the turn.
QJsonObject result()
{
    return out({{u"type"_s, u"result"_s},
        {u"subtype"_s, u"success"_s},
        {u"is_error"_s, false},
        {u"result"_s, u"done"_s},
        {u"session_id"_s, u"{{session}}"_s}});
}

// A step that calls the helper's approve tool for a Bash request, so the question travels through
// the helper process and the approval socket into the chat.
QJsonObject approve(const QString &id, const QJsonObject &input)
{
    return {{u"mcp"_s,
        QJsonObject{{u"name"_s, u"approve"_s},
            {u"arguments"_s,
                QJsonObject{
                    {u"tool_name"_s, u"Bash"_s}, {u"input"_s, input}, {u"tool_use_id"_s, id}}}}}};
}

class EndToEndTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        fake = std::make_unique<FakeAgent>(home());
        fake->installAsShellEnvironment();
        // The helper is the application's executable, not this test program.
        ClaudeRunner::setApprovalArguments([](const QUuid &session, bool asks) {
            ApprovalServer *server = ApprovalServer::shared();
            // The server is started here, when a chat first builds its arguments; TearDown stops
            // it.
            server->start();
            const QJsonObject helper{{u"type"_s, u"stdio"_s},
                {u"command"_s, TestUtil::vorezaraExecutable()},
                {u"args"_s,
                    QJsonArray{u"--mcp-approval"_s, server->path(), Json::uuidString(session)}}};
            QStringList arguments{u"--mcp-config"_s,
                QString::fromUtf8(Json::compact(
                    QJsonObject{{u"mcpServers"_s, QJsonObject{{u"vorezara"_s, helper}}}}))};
            // Only a session that asks routes its permission questions to the approve tool;
            // otherwise just the MCP config is passed.
            if (asks)
                arguments << u"--permission-prompt-tool"_s << u"mcp__vorezara__approve"_s;
            return arguments;
        });
    }

    void TearDown() override
    {
        // Shutdown comes before reset so any waiting card is denied while the approval server
        // still runs.
        if (chat) {
            chat->shutdown();
            chat.reset();
        }
        ChatSession::flushSaves();
        ApprovalServer::shared()->stop();
        ClaudeRunner::setApprovalArguments({});
        // The fake goes after the chat that ran it is gone.
        fake.reset();
        TempHome::TearDown();
    }

    // The chat registers itself with the approval server, which the helper reaches.
    void openChat(const QString &folder) { chat = loadedChat(QUuid::createUuid(), folder); }

    QList<ChatItem> itemsOf(ChatItem::Kind kind) const
    {
        QList<ChatItem> found;
        for (const ChatItem &item : chat->items()) {
            if (item.kind == kind)
                found << item;
        }
        return found;
    }

    // What the fake received for each permission question, in order.
    QList<QJsonObject> answers() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &event : fake->log(u"mcp"_s)) {
            if (event[u"request"_s][u"method"_s] != u"tools/call"_s)
                continue;
            // The answer is a JSON object serialised into the first content block's text, so it is
            // parsed a second time.
            const QString text =
                event[u"response"_s][u"result"_s][u"content"_s][0][u"text"_s].toString();
            found << QJsonDocument::fromJson(text.toUtf8()).object();
        }
        return found;
    }

    QString canonical(const QString &relative) const
    {
        // The folder is created first because canonicalFilePath gives an empty string for a path
        // that does not exist.
        QDir().mkpath(path(relative));
        return QFileInfo(path(relative)).canonicalFilePath();
    }

    std::unique_ptr<FakeAgent> fake;
    std::unique_ptr<ChatSession> chat;
};

// The turn of an agent that modifies m.txt, adds a.txt, deletes sub/d.txt and reads a file
// outside the folder.
QList<QJsonObject> editingTurn()
{
    // The turn begins with a read step and ends by jumping back to step 0, so each message sent
    // runs the same turn again; the Read of a path outside the folder changes nothing.
    return {
        {{u"read"_s, true}},
        init(),
        toolUse(u"t1"_s, u"Edit"_s, {{u"file_path"_s, u"{{cwd}}/m.txt"_s}}),
        {{u"write_file"_s, u"m.txt"_s}, {u"text"_s, u"one\n2\nthree\n"_s}},
        toolUse(u"t2"_s, u"Write"_s, {{u"file_path"_s, u"{{cwd}}/a.txt"_s}}),
        {{u"write_file"_s, u"a.txt"_s}, {u"text"_s, u"new\n"_s}},
        toolUse(u"t3"_s, u"Bash"_s, {{u"command"_s, u"rm sub/d.txt"_s}}),
        {{u"delete_file"_s, u"sub/d.txt"_s}},
        toolUse(u"t4"_s, u"Read"_s, {{u"file_path"_s, u"/opt/elsewhere/x.txt"_s}}),
        result(),
        {{u"goto"_s, 0}},
    };
}

} // namespace

TEST_F(EndToEndTest, ApprovalCardAnswersReachTheAgent)
{
    // The same input is asked three times: once to deny, once to answer Always, and once more for
    // the new rule to clear.
    const QJsonObject input{{u"command"_s, u"rm -rf build"_s}};
    fake->setScenario(u"claude"_s,
        {
            {{u"read"_s, true}},
            init(),
            approve(u"t1"_s, input),
            approve(u"t2"_s, input),
            approve(u"t3"_s, input),
            result(),
            {{u"goto"_s, 0}},
        });
    openChat(canonical(u"project"_s));
    chat->send(u"go"_s);

    // A card appears only after the helper's call crosses the socket, so the test polls for up to
    // 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(itemsOf(ChatItem::Kind::Approval).size(), 1, 20000);
    const ChatItem first = itemsOf(ChatItem::Kind::Approval).first();
    EXPECT_EQ(first.name, u"Bash"_s);
    EXPECT_EQ(first.detail, u"rm -rf build"_s);
    EXPECT_TRUE(chat->waitingApproval());

    // "Waiting" from a paired device neither answers nor allows: the first answer the agent
    // gets is the denial that follows.
    chat->answer(first.id, ChatItem::ApprovalState::Waiting);
    EXPECT_EQ(
        itemsOf(ChatItem::Kind::Approval).first().approvalState, ChatItem::ApprovalState::Waiting);
    EXPECT_TRUE(chat->waitingApproval());
    chat->answer(first.id, ChatItem::ApprovalState::Denied);
    // The Waiting answer sent nothing, so the first answer logged is the denial.
    QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 1, 20000);
    EXPECT_EQ(answers().at(0)[u"behavior"_s], u"deny"_s);
    EXPECT_EQ(answers().at(0)[u"message"_s],
        u"使う人が拒否しました。別のやり方を考えるか、理由を聞いてください"_s);

    // Asked again: "always" allows it and every later "rm" of this folder.
    QTRY_COMPARE_WITH_TIMEOUT(itemsOf(ChatItem::Kind::Approval).size(), 2, 20000);
    chat->answer(itemsOf(ChatItem::Kind::Approval).last().id, ChatItem::ApprovalState::Always);
    // Always for rm -rf build stores Bash:rm, the command's first word.
    EXPECT_EQ(ProjectPermissions(chat->directory()).rules(), QStringList({"Bash:rm"}));
    QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 3, 20000);
    EXPECT_EQ(answers().at(1)[u"behavior"_s], u"allow"_s);
    // An allow answer passes the original input back as updatedInput.
    EXPECT_EQ(answers().at(1)[u"updatedInput"_s], input);
    // The third answer is an allow although no third card was answered: the Bash:rm rule cleared
    // it.
    EXPECT_EQ(answers().at(2)[u"behavior"_s], u"allow"_s);
    // The third request was allowed without a card.
    QTRY_VERIFY_WITH_TIMEOUT(!chat->running(), 20000);
    EXPECT_EQ(itemsOf(ChatItem::Kind::Approval).size(), 2);
    EXPECT_FALSE(chat->waitingApproval());
}

TEST_F(EndToEndTest, TurnEndDeniesTheCardStillWaiting)
{
    fake->setScenario(u"claude"_s,
        {
            {{u"read"_s, true}},
            init(),
            approve(u"t1"_s, {{u"command"_s, u"rm x"_s}}),
            result(),
            {{u"goto"_s, 0}},
        });
    openChat(canonical(u"project"_s));
    chat->send(u"go"_s);
    QTRY_COMPARE_WITH_TIMEOUT(itemsOf(ChatItem::Kind::Approval).size(), 1, 20000);
    // Stopping the turn must deny the card still waiting, which the poll waits to see.
    chat->stop();
    QTRY_COMPARE_WITH_TIMEOUT(itemsOf(ChatItem::Kind::Approval).first().approvalState,
        ChatItem::ApprovalState::Denied,
        20000);
    EXPECT_FALSE(chat->waitingApproval());
}

TEST_F(EndToEndTest, ReplyChangesOfAGitFolderCanBePutBack)
{
    const QString folder = canonical(u"repo"_s);
    makeRepo(folder, {{u"m.txt"_s, "one\ntwo\n"}, {u"sub/d.txt"_s, "gone\n"}});
    writeBytes(path(u"x"_s), "outside\n");
    fake->setScenario(u"claude"_s, editingTurn());
    openChat(folder);
    chat->send(u"go"_s);

    // The changes item appears only once the turn has ended, so the test polls for it.
    QTRY_COMPARE_WITH_TIMEOUT(itemsOf(ChatItem::Kind::Changes).size(), 1, 30000);
    const ChatItem item = itemsOf(ChatItem::Kind::Changes).first();
    const QList<GitChange> &files = item.changes.files;
    // The Read outside the folder changed nothing, so three files are listed, in the order checked
    // below.
    ASSERT_EQ(files.size(), 3);
    const std::tuple<QString, GitChange::Kind, int, int> expected[] = {
        {u"a.txt"_s, GitChange::Kind::Added, 1, 0},
        {u"m.txt"_s, GitChange::Kind::Modified, 2, 1},
        {u"sub/d.txt"_s, GitChange::Kind::Deleted, 0, 1},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(files[i].path, std::get<0>(expected[i]));
        EXPECT_EQ(files[i].kind, std::get<1>(expected[i]));
        EXPECT_EQ(files[i].added, std::get<2>(expected[i]));
        EXPECT_EQ(files[i].removed, std::get<3>(expected[i]));
    }
    // A change set from a live turn comes marked accepted with nothing reverted, and a Git folder
    // gets no notice.
    EXPECT_TRUE(item.changes.accepted);
    EXPECT_TRUE(item.changes.reverted.isEmpty());
    EXPECT_TRUE(itemsOf(ChatItem::Kind::Notice).isEmpty());

    // A path leading out of the folder is refused, and the outside file keeps its bytes.
    chat->revert(u"../x"_s, item.id);
    EXPECT_EQ(readBytes(path(u"x"_s)), "outside\n");

    {
        // Each revert runs off the GUI thread, so each one waits for its own revertDone before the
        // next starts.
        QSignalSpy done(chat.get(), &ChatSession::revertDone);
        chat->revert(u"m.txt"_s, item.id);
        ASSERT_TRUE(done.wait(30000));
    }
    EXPECT_EQ(readBytes(folder + u"/m.txt"_s), "one\ntwo\n");
    {
        QSignalSpy done(chat.get(), &ChatSession::revertDone);
        chat->revert(u"sub/d.txt"_s, item.id);
        ASSERT_TRUE(done.wait(30000));
    }
    EXPECT_EQ(readBytes(folder + u"/sub/d.txt"_s), "gone\n");
    {
        QSignalSpy done(chat.get(), &ChatSession::revertDone);
        chat->revert(u"a.txt"_s, item.id);
        ASSERT_TRUE(done.wait(30000));
    }
    EXPECT_FALSE(QFile::exists(folder + u"/a.txt"_s));
    // The added file is moved to the trash under the temporary home instead of being deleted
    // outright.
    EXPECT_EQ(readBytes(path(u".local/share/Trash/files/a.txt"_s)), "new\n");
    EXPECT_EQ(itemsOf(ChatItem::Kind::Changes).first().changes.reverted,
        QSet<QString>({"a.txt", "m.txt", "sub/d.txt"}));
    // The repository's own index and history are untouched.
    EXPECT_EQ(runGit(folder, {u"status"_s, u"--porcelain"_s}), QString());
}

TEST_F(EndToEndTest, OutsideGitTheNoticeNamesTheTouchedFiles)
{
    const QString folder = canonical(u"plain"_s);
    writeBytes(folder + u"/m.txt"_s, "one\ntwo\n");
    writeBytes(folder + u"/sub/d.txt"_s, "gone\n");
    fake->setScenario(u"claude"_s, editingTurn());
    openChat(folder);
    chat->send(u"go"_s);

    // Outside Git no changes item is made; instead the chat lists the touched files in a notice
    // once the turn ends.
    QTRY_VERIFY_WITH_TIMEOUT(!chat->running() && !itemsOf(ChatItem::Kind::Notice).isEmpty(), 30000);
    // The names come from the file_path inputs of Edit, Write and Read, relative to the folder
    // where inside it, and listed sorted; the Bash rm of sub/d.txt names no file.
    EXPECT_EQ(itemsOf(ChatItem::Kind::Notice).last().text,
        u"触ったファイル：/opt/elsewhere/x.txt、a.txt、m.txt\n（Git のプロジェクトではないため、差分と取り消しは使えません）"_s);
    EXPECT_TRUE(itemsOf(ChatItem::Kind::Changes).isEmpty());
}
