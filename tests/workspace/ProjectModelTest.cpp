/*
 * Checks the value types Session, Project, Pane and PaneRef: JSON round trips, which fields
 * encoding writes, strict decoding, the derived views of a project and pane identity. The helpers
 * build chats and terminals with fresh ids, and fullSession() sets every optional field. The
 * folding test runs on TempHome, because foldedChats reads its limits from the shared Defaults,
 * which the test changes.
 */
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "support/TempHome.h"
#include "workspace/Pane.h"
#include "workspace/Project.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Text that does not parse gives an empty object.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Each call makes a new random id, so two chats with the same title are still different sessions.
Session chat(const QString &title, std::optional<QDateTime> lastActive = std::nullopt)
{
    Session s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.lastActive = lastActive;
    return s;
}

Session terminal(const QString &title)
{
    Session s = chat(title);
    s.kind = Session::Kind::Terminal;
    return s;
}

QStringList titles(const QList<Session> &sessions)
{
    QStringList list;
    for (const Session &s : sessions)
        list.append(s.title);
    return list;
}

// Every optional field gets a set value, false ones included, so a round trip that lost or
// defaulted any field would break equality; the non-ASCII texts cover UTF-8.
Session fullSession()
{
    Session s = chat(QStringLiteral("全部"), Json::dateFromValue(812345678.25));
    s.startCommand = QStringLiteral("npm run dev");
    s.agent = AgentKind::Antigravity;
    s.mode = AgentMode::Plan;
    s.model = QStringLiteral("opus");
    s.effort = QStringLiteral("high");
    s.chrome = false;
    s.conversationID = QStringLiteral("conv-b");
    s.importedFrom = QStringLiteral("これまでのエディタ");
    s.forkOnResume = true;
    s.originalConversationID = QStringLiteral("conv-a");
    s.archived = false;
    s.unread = true;
    s.starred = true;
    s.starOrder = -3;
    return s;
}

} // namespace

TEST(ProjectModel, EveryRecordRoundTripsThroughJson)
{
    const Session full = fullSession();
    EXPECT_EQ(Session::fromJson(full.toJson()), full);
    // Equal values must also hash equally.
    EXPECT_EQ(qHash(*Session::fromJson(full.toJson())), qHash(full));

    Project project;
    project.id = QUuid::createUuid();
    project.path = QStringLiteral("/srv/プロジェクト");
    project.sessions = {full, terminal(QStringLiteral("shell"))};
    project.starred = true;
    project.remote = QStringLiteral("host-key");
    project.repo = QStringLiteral("Owner/Name");
    const std::optional<Project> back = Project::fromJson(project.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, project);
    EXPECT_EQ(qHash(*back), qHash(project));

    const PaneRef ref{QUuid::createUuid(), QUuid::createUuid()};
    EXPECT_EQ(PaneRef::fromJson(ref.toJson()), ref);
}

TEST(ProjectModel, EncodingLeavesAbsentFieldsOutAndWritesUpperCaseIds)
{
    Session s = chat(QStringLiteral("x"));
    const QJsonObject o = s.toJson();
    // QJsonObject::keys() is sorted; with every optional unset only the three required members are
    // written.
    EXPECT_EQ(o.keys(), (QStringList{"id", "kind", "title"}));
    EXPECT_EQ(o.value("id").toString(), Json::uuidString(s.id));
    EXPECT_EQ(o.value("id").toString(), o.value("id").toString().toUpper());
    EXPECT_EQ(o.value("kind").toString(), "chat");

    // Setting a flag to false is a different value from leaving it out.
    Session flagged = s;
    flagged.unread = false;
    EXPECT_NE(flagged, s);
    EXPECT_TRUE(flagged.toJson().contains("unread"));
}

TEST(ProjectModel, SessionDecodingIsStrictAboutTypesAndKnownValues)
{
    struct Case
    {
        const char *json;
        bool decodes;
    };
    // Unknown members and a null agent are accepted; an unknown kind, agent or mode, a wrong type,
    // a missing title, braces around the id, a fractional starOrder and a non-date lastActive each
    // reject the session.
    const Case cases[] = {
        {R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","kind":"chat","title":"t"})", true},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"terminal","title":"t","future":1})",
            true},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","agent":null})",
            true},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"window","title":"t"})", false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","agent":"gemini"})",
            false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","mode":"yolo"})",
            false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":7})", false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat"})", false},
        {R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","kind":"chat","title":"t"})", false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","unread":"yes"})",
            false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","starOrder":1.5})",
            false},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"chat","title":"t","lastActive":"x"})",
            false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Session::fromJson(parse(c.json)).has_value(), c.decodes) << c.json;

    // A lower-case id is accepted on read and written back in upper case; a null agent reads as no
    // agent.
    const auto lower = Session::fromJson(parse(cases[0].json));
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->agent);
    EXPECT_EQ(lower->toJson().value("id").toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");

    // One bad session fails the whole project for strict readers; the lenient reader keeps
    // the rest and says how many it left out.
    QJsonObject project = parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","path":"/p"})");
    project.insert("sessions", QJsonArray{parse(cases[0].json), parse(cases[4].json)});
    EXPECT_FALSE(Project::fromJson(project));
    int dropped = 0;
    const auto lenient = Project::fromJsonDroppingSessions(project, &dropped);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->sessions.size(), 1);
    EXPECT_EQ(dropped, 1);
    project.remove("sessions");
    // Without a sessions array even the lenient reader gives up on the project.
    EXPECT_FALSE(Project::fromJsonDroppingSessions(project, &dropped));
}

TEST(ProjectModel, DerivedViewsOfAProject)
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    Project empty;
    EXPECT_TRUE(empty.orderedSessions().isEmpty());
    // A project without sessions reports distantPast() as its last activity.
    EXPECT_EQ(empty.lastActive(), Project::distantPast());
    EXPECT_FALSE(empty.hasUnread());

    Project p;
    Session archived = chat("archived", t.addSecs(60));
    archived.archived = true;
    archived.unread = true;
    p.sessions = {terminal("term1"),
        chat("none"),
        chat("a", t),
        archived,
        chat("b", t),
        terminal("term2"),
        chat("c", t),
        chat("newest", t.addSecs(5))};
    // Dated chats come newest first with ties in list order (a, b, c), then undated chats, then
    // terminals in list order; the archived chat is left out.
    EXPECT_EQ(titles(p.orderedSessions()),
        (QStringList{"newest", "a", "b", "c", "none", "term1", "term2"}));
    EXPECT_EQ(p.lastActive(), t.addSecs(60)); // the archived chat still counts
    EXPECT_FALSE(p.hasUnread());              // but not its unread flag
    p.sessions[0].unread = true;              // a terminal does
    EXPECT_TRUE(p.hasUnread());
}

using ProjectFolding = TempHome;

// Eight chats, "0" newest and each next one a minute older, so the expected folds follow from the
// count and idle settings alone.
TEST_F(ProjectFolding, FoldedChatsFollowTheSettingsAndSpareBusyChats)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project p;
    for (int i = 0; i < 8; ++i)
        p.sessions.append(chat(QString::number(i), now.addSecs(-i * 60)));
    auto folded =
        [&](bool idleOnly = false, const QSet<QUuid> &keep = {}, const QSet<QUuid> &busy = {}) {
            return titles(p.foldedChats(keep, idleOnly, busy, now));
        };

    // The newest five stay, leaving "5", "6" and "7".
    EXPECT_EQ(folded(), (QStringList{"5", "6", "7"})); // default count 5
    Defaults::shared()->setValue("fold.project.count", 0);
    // With a count of 0, seven of the eight fold.
    EXPECT_EQ(folded().size(), 7);
    Defaults::shared()->setValue("fold.project.count", "two"); // not an integer: the default
    EXPECT_EQ(folded().size(), 3);
    // "6" is kept by request and "7" is busy, so only "5" folds.
    EXPECT_EQ(folded(false, {p.sessions[6].id}, {p.sessions[7].id}), QStringList{"5"});

    // Starred and unread chats are neither folded nor counted.
    p.sessions[0].starred = true;
    p.sessions[1].starred = true;
    p.sessions[2].unread = true;
    // With three chats neither folded nor counted, the other five fit within the count.
    EXPECT_TRUE(folded().isEmpty());
    p.sessions[0].starred = std::nullopt;
    p.sessions[1].starred = std::nullopt;
    p.sessions[2].unread = std::nullopt;

    // Idle hours: beyond the count only chats idle for that long fold.
    Defaults::shared()->setValue("fold.project.idleHours", 24);
    p.sessions[6].lastActive = now.addSecs(-2 * 3600);
    p.sessions[7].lastActive = now.addDays(-2);
    p.sessions[5].lastActive = std::nullopt; // no activity counts as long ago
    // "6" was active two hours ago, under 24 idle hours, so it stays; "7" and undated "5" fold,
    // the dated one first.
    EXPECT_EQ(folded(), (QStringList{"7", "5"}));

    // idleOnly leaves out chats active within the last hour.
    Defaults::shared()->remove("fold.project.idleHours");
    p.sessions[6].lastActive = now.addSecs(-30 * 60);
    // Back to the plain count of five, "5" to "7" are beyond it, and idleOnly spares "6", active
    // 30 minutes ago.
    EXPECT_EQ(folded(true), (QStringList{"7", "5"}));
}

TEST(ProjectModel, PaneIdentityAndEquality)
{
    // The file id is "file:" and the plain local path, spaces and non-ASCII letters unescaped.
    EXPECT_EQ(Pane::file(QUrl::fromLocalFile("/tmp/a b/ü.txt")).id(), "file:/tmp/a b/ü.txt");
    const QUuid tab = QUuid::createUuid();
    EXPECT_EQ(Pane::browser(tab).id(), "browser:" + Json::uuidString(tab));
    EXPECT_EQ(Pane::issue({"/r", 12, "owner/name"}).id(), "issue:owner/name#12");
    EXPECT_EQ(Pane::issue({"/r", 7, std::nullopt}).id(), "issue:7");

    // A diff's id uses only the third field and the path, while equality and hashing also compare
    // the root and the fourth field.
    const Pane a = Pane::diff({"/root1", "src/x.cpp", "abc", std::nullopt});
    const Pane b = Pane::diff({"/root2", "src/x.cpp", "abc", "def"});
    EXPECT_EQ(a.id(), "diff:abc:src/x.cpp");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Pane::diff({"/root1", "src/x.cpp", "abc", std::nullopt}));
    EXPECT_EQ(qHash(a), qHash(Pane::diff({"/root1", "src/x.cpp", "abc", std::nullopt})));
    // Issue panes with the same number but a different root are different panes.
    EXPECT_NE(Pane::issue({"/r", 7, std::nullopt}), Pane::issue({"/other", 7, std::nullopt}));
}
