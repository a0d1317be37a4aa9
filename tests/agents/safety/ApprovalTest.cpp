/*
 * Tests how a ChatSession answers tool approval requests. Requests that the chat clears on its own
 * or by a project rule are answered at once with no card. Any other request adds a Waiting
 * approval card that is answered exactly once, and Always or AllTool answers also store rules for
 * the folder through ProjectPermissions. The fixture opens a Manual-mode Claude chat in a
 * temporary home and counts calls to the attention hook. Each request's callback writes into a
 * shared Reply, so a test can check how often, and with what, it was called.
 */
#include "agents/session/ChatSession.h"
#include "agents/session/ProjectPermissions.h"
#include "agents/session/SessionAlerts.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Records what the approval callback received; calls counts invocations, so a test can show a
// request was answered exactly once, or not yet (zero).
struct Reply
{
    int calls = 0;
    bool allow = false;
    std::optional<QString> message;
};

class ApprovalTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        folder = makeDir(u"project"_s);
        // The hook is set before the chat exists so attention raised by any card is counted;
        // TearDown resets it to an empty hook so nothing later writes into a destroyed fixture.
        SessionAlerts::setAttentionHook([this] { ++attention; });
        chat = std::make_unique<ChatSession>(QUuid::createUuid(),
            folder,
            AgentKind::Claude,
            AgentMode::Manual,
            std::nullopt,
            std::nullopt,
            std::nullopt);
        // Tests only start once loading() turns false; setup fails after 30 s of waiting.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !chat->loading(); }, 30000));
    }

    void TearDown() override
    {
        // The chat is destroyed first so whatever it denies or saves on release happens before
        // flushSaves writes pending saves and the temporary home is removed.
        chat.reset();
        ChatSession::flushSaves();
        SessionAlerts::setAttentionHook({});
        TempHome::TearDown();
    }

    std::shared_ptr<Reply> request(const QString &tool, const QJsonObject &input)
    {
        // The Reply is shared with the callback, so it stays valid even when the chat answers
        // late, for instance while it is being destroyed.
        auto reply = std::make_shared<Reply>();
        chat->requestApproval(
            tool, input, [reply](bool allow, const std::optional<QString> &message) {
                ++reply->calls;
                reply->allow = allow;
                reply->message = message;
            });
        return reply;
    }

    std::shared_ptr<Reply> bash(const QString &command)
    {
        return request(u"Bash"_s, {{u"command"_s, command}});
    }

    // Cards are appended, so the last item is the card of the latest request.
    QUuid lastItem() const { return chat->items().last().id; }
    ChatItem::ApprovalState lastState() const { return chat->items().last().approvalState; }
    QStringList rules() const { return ProjectPermissions(folder).rules(); }

    QString folder;
    int attention = 0;
    std::unique_ptr<ChatSession> chat;
};

// The message a user's denial carries; tests compare it literally.
const QString kDenied = u"使う人が拒否しました。別のやり方を考えるか、理由を聞いてください"_s;

} // namespace

TEST_F(ApprovalTest, HarmlessRequestsAreAllowedWithoutACard)
{
    // npm is cleared by this rule, while git status and the two terminal tools pass with no rule
    // at all.
    ProjectPermissions(folder).add(u"Bash:npm"_s);
    for (const auto &[tool, input] : std::initializer_list<std::pair<QString, QJsonObject>>{
             {u"Bash"_s, {{u"command"_s, u"git status"_s}}},
             {u"Bash"_s, {{u"command"_s, u"npm test && npm run lint"_s}}},
             {u"mcp__vorezara__terminal_read"_s, {}},
             {u"mcp__vorezara__terminal_open"_s, {}},
         }) {
        const auto reply = request(tool, input);
        EXPECT_EQ(reply->calls, 1) << tool.toStdString();
        EXPECT_TRUE(reply->allow);
        EXPECT_EQ(reply->message, std::nullopt);
    }
    // No item at all: requests cleared at once leave no card in the history.
    EXPECT_TRUE(chat->items().isEmpty());
    EXPECT_FALSE(chat->waitingApproval());
    EXPECT_EQ(attention, 0);
}

TEST_F(ApprovalTest, CardWaitsForTheAnswerAndIsAnsweredOnce)
{
    QSignalSpy nudged(chat.get(), &ChatSession::nudged);
    QSignalSpy saved(chat.get(), &ChatSession::saved);
    // Both requests need a card: terminal_send is not cleared like terminal_read and
    // terminal_open, and the LD_PRELOAD assignment keeps the cat command from passing.
    const auto reply = request(u"mcp__vorezara__terminal_send"_s, {{u"description"_s, u"ls"_s}});
    const auto env = bash(u"LD_PRELOAD=x.so cat f"_s);
    ASSERT_EQ(chat->items().size(), 2);
    const ChatItem &card = chat->items().first();
    EXPECT_EQ(card.kind, ChatItem::Kind::Approval);
    EXPECT_EQ(card.name, u"mcp__vorezara__terminal_send"_s);
    // For this tool the card's detail is the input's description field.
    EXPECT_EQ(card.detail, u"ls"_s);
    EXPECT_EQ(card.approvalState, ChatItem::ApprovalState::Waiting);
    EXPECT_EQ(reply->calls, 0);
    EXPECT_TRUE(chat->waitingApproval());
    // Each new card nudges once and raises attention once, hence two of each.
    EXPECT_EQ(nudged.count(), 2);
    EXPECT_EQ(attention, 2);

    // A paired device may send "waiting": it is no answer and allows nothing.
    chat->answer(card.id, ChatItem::ApprovalState::Waiting);
    EXPECT_EQ(reply->calls, 0);
    EXPECT_EQ(chat->items().first().approvalState, ChatItem::ApprovalState::Waiting);

    chat->answer(card.id, ChatItem::ApprovalState::Allowed);
    EXPECT_EQ(reply->calls, 1);
    EXPECT_TRUE(reply->allow);
    EXPECT_EQ(chat->items().first().approvalState, ChatItem::ApprovalState::Allowed);
    EXPECT_TRUE(chat->waitingApproval()); // the second card still waits
    // The answer's save happens later; the spy waits up to 10 s for it.
    ASSERT_TRUE(saved.wait(10000));

    // A second click, or a late answer from a device, changes nothing and saves nothing.
    saved.clear();
    chat->answer(card.id, ChatItem::ApprovalState::Denied);
    EXPECT_EQ(reply->calls, 1);
    EXPECT_EQ(chat->items().first().approvalState, ChatItem::ApprovalState::Allowed);
    // A short wait with no save signal shows the ignored answer scheduled nothing.
    EXPECT_FALSE(saved.wait(200));

    chat->answer(chat->items().last().id, ChatItem::ApprovalState::Denied);
    EXPECT_EQ(env->calls, 1);
    EXPECT_FALSE(env->allow);
    EXPECT_EQ(env->message, kDenied);
    EXPECT_FALSE(chat->waitingApproval());
    // Plain Allowed and Denied answers add no project rule.
    EXPECT_TRUE(rules().isEmpty());
}

TEST_F(ApprovalTest, AlwaysAndAllToolBecomeProjectRules)
{
    struct Case
    {
        QString tool;
        QJsonObject input;
        ChatItem::ApprovalState state;
        QStringList rulesAfter;
    };
    // Cases run in order against the same folder, so each rulesAfter lists every rule gathered so
    // far, in the order it was added.
    const Case cases[] = {
        {u"Bash"_s,
            {{u"command"_s, u"FOO=1 make build"_s}},
            ChatItem::ApprovalState::Always,
            {"Bash:make"}},
        // Asked again (the assignment keeps the rule from matching) and answered the same way.
        {u"Bash"_s,
            {{u"command"_s, u"FOO=1 make build"_s}},
            ChatItem::ApprovalState::Always,
            {"Bash:make"}},
        {u"Edit"_s,
            {{u"file_path"_s, folder + u"/docs/readme.md"_s}},
            ChatItem::ApprovalState::Always,
            {"Bash:make", "Edit:docs/readme.md"}},
        // A path is no command: the rule is the whole path, not its part before the blank.
        {u"Edit"_s,
            {{u"file_path"_s, folder + u"/docs/my notes.md"_s}},
            ChatItem::ApprovalState::Always,
            {"Bash:make", "Edit:docs/readme.md", "Edit:docs/my notes.md"}},
        // An assignment alone names no command: no rule, and certainly not all of Bash.
        {u"Bash"_s,
            {{u"command"_s, u"A=1"_s}},
            ChatItem::ApprovalState::Always,
            {"Bash:make", "Edit:docs/readme.md", "Edit:docs/my notes.md"}},
        {u"WebSearch"_s,
            {},
            ChatItem::ApprovalState::Always,
            {"Bash:make", "Edit:docs/readme.md", "Edit:docs/my notes.md", "WebSearch"}},
        {u"Write"_s,
            {{u"file_path"_s, u"/elsewhere/x"_s}},
            ChatItem::ApprovalState::AllTool,
            {"Bash:make", "Edit:docs/readme.md", "Edit:docs/my notes.md", "WebSearch", "Write"}},
        {u"Bash"_s,
            {{u"command"_s, u"rm -rf x"_s}},
            ChatItem::ApprovalState::Denied,
            {"Bash:make", "Edit:docs/readme.md", "Edit:docs/my notes.md", "WebSearch", "Write"}},
    };
    for (const Case &c : cases) {
        const auto reply = request(c.tool, c.input);
        ASSERT_EQ(reply->calls, 0) << c.tool.toStdString();
        // Each case's request must raise a card first; answering that card with the case's state
        // then stores the rule, if any.
        chat->answer(lastItem(), c.state);
        EXPECT_EQ(lastState(), c.state);
        EXPECT_EQ(reply->calls, 1);
        // Only Denied refuses; Always and AllTool also allow the request they answer.
        EXPECT_EQ(reply->allow, c.state != ChatItem::ApprovalState::Denied);
        EXPECT_EQ(rules(), c.rulesAfter) << c.tool.toStdString();
    }

    // The rules now answer at once, for this chat and any other chat of the folder.
    const qsizetype cards = chat->items().size();
    // Both segments run make, so Bash:make covers them; the Write request is covered by the bare
    // Write rule whatever its path.
    EXPECT_EQ(bash(u"make build && make install"_s)->calls, 1);
    EXPECT_EQ(request(u"Write"_s, {{u"file_path"_s, u"/any"_s}})->calls, 1);
    EXPECT_EQ(chat->items().size(), cards);
    // Edit rules are relative to the folder, so this absolute path under it matches docs/my
    // notes.md.
    EXPECT_EQ(request(u"Edit"_s, {{u"file_path"_s, folder + u"/docs/my notes.md"_s}})->calls, 1);
    // ... but not for a command that the rule's word does not run, nor another path.
    EXPECT_EQ(bash(u"LD_PRELOAD=x.so make"_s)->calls, 0);
    // Only the whole stored path matches; docs/my followed by a blank must not carry a traversal
    // through.
    EXPECT_EQ(request(u"Edit"_s, {{u"file_path"_s, folder + u"/docs/my ../../../x"_s}})->calls, 0);
}

TEST_F(ApprovalTest, EveryWaitingRequestIsDeniedOnceWhateverEndsIt)
{
    const auto a = bash(u"rm a"_s);
    const auto b = bash(u"rm b"_s);
    // denyAllPending answers both callbacks with the standard denial and marks every card Denied.
    chat->denyAllPending();
    for (const auto &reply : {a, b}) {
        EXPECT_EQ(reply->calls, 1);
        EXPECT_FALSE(reply->allow);
        EXPECT_EQ(reply->message, kDenied);
    }
    EXPECT_FALSE(chat->waitingApproval());
    for (const ChatItem &item : chat->items())
        EXPECT_EQ(item.approvalState, ChatItem::ApprovalState::Denied);

    const auto c = bash(u"rm c"_s);
    // shutdown denies the card still waiting, just as denyAllPending does.
    chat->shutdown();
    EXPECT_EQ(c->calls, 1);
    EXPECT_FALSE(c->allow);
    // A request reaching a chat that has shut down is denied at once, without a card.
    const auto late = bash(u"rm d"_s);
    EXPECT_EQ(late->calls, 1);
    EXPECT_FALSE(late->allow);
    // Three cards, for a, b and c; the late request added none.
    EXPECT_EQ(chat->items().size(), 3);
}

TEST_F(ApprovalTest, ReleasedChatDeniesWhatStillWaits)
{
    const auto reply = bash(u"rm a"_s);
    // Destroying the chat answers the waiting callback with a denial; the shared Reply outlives
    // the chat.
    chat.reset();
    EXPECT_EQ(reply->calls, 1);
    EXPECT_FALSE(reply->allow);
}

TEST_F(ApprovalTest, ReminderNudgesEverySixSecondsWhileACardWaits)
{
    bash(u"rm a"_s);
    QElapsedTimer sinceLastRequest;
    sinceLastRequest.start();
    // A new card restarts the reminder timer, so the next nudge comes about six seconds after this
    // request rather than after the first one.
    const auto second = bash(u"rm b"_s); // restarts the rhythm
    // Denying the first card leaves the second waiting, so the reminder keeps running.
    chat->answer(chat->items().first().id, ChatItem::ApprovalState::Denied);
    ASSERT_TRUE(chat->waitingApproval());
    QSignalSpy nudged(chat.get(), &ChatSession::nudged);
    ASSERT_TRUE(nudged.wait(8000));
    // 5900 ms leaves 100 ms of slack below six seconds for timer precision.
    EXPECT_GE(sinceLastRequest.elapsed(), 5900);
    chat->answer(chat->items().last().id, ChatItem::ApprovalState::Allowed);
    EXPECT_EQ(second->calls, 1);
    EXPECT_FALSE(chat->waitingApproval());
    // Nothing waits any more: the next tick stops the reminder instead of nudging.
    nudged.clear();
    // 6.5 s covers one more six-second tick with margin.
    EXPECT_FALSE(nudged.wait(6500));
}
