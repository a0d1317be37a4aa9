/*
 * Tests ProjectPermissions. Each folder's rules are kept in Defaults under allow: plus the exact
 * folder path, and added rules keep their order without repeats. A stored value that is not an
 * array of strings reads as empty. allows() matches a request against bare tool rules or Tool:word
 * rules, while label() and alwaysRule() derive the text shown for a rule and the rule an Always
 * answer stores.
 */
#include "agents/session/ProjectPermissions.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QJsonArray>

#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

class ProjectPermissionsTest : public TempHome
{
protected:
    // Folder paths may hold ":" and "/", which the key keeps as they are.
    const QString folder = u"/work/a:b/c"_s;
    ProjectPermissions permissions{folder};
};

} // namespace

TEST_F(ProjectPermissionsTest, RulesLiveUnderTheFolderKeyInOrderWithoutDuplicates)
{
    permissions.add(u"Bash:npm"_s);
    permissions.add(u"Edit"_s);
    permissions.add(u"Bash:npm"_s);
    EXPECT_EQ(permissions.rules(), QStringList({"Bash:npm", "Edit"}));
    // The key is allow: followed by the folder exactly as given, and the rules are stored as a
    // plain JSON array.
    EXPECT_EQ(Defaults::shared()->value(u"allow:/work/a:b/c"_s).toArray(),
        QJsonArray({"Bash:npm", "Edit"}));
    // Another folder, even one whose path extends this one, has its own list.
    EXPECT_TRUE(ProjectPermissions(u"/work/a:b"_s).rules().isEmpty());
    // A trailing slash makes a different key, so that folder sees no rules.
    EXPECT_TRUE(ProjectPermissions(u"/work/a:b/c/"_s).rules().isEmpty());

    Defaults::shared()->sync();
    // Syncing and reloading shows the rules survive a round trip through storage.
    Defaults::shared()->reload();
    EXPECT_EQ(permissions.rules(), QStringList({"Bash:npm", "Edit"}));

    permissions.clear();
    // clear() removes the key instead of storing an empty array.
    EXPECT_FALSE(Defaults::shared()->contains(permissions.key()));
}

TEST_F(ProjectPermissionsTest, UnreadableListIsEmptyAndReplacedOnAdd)
{
    // Both a plain string and an array holding a number count as unreadable.
    for (const QJsonValue &bad : {QJsonValue(u"Bash"_s), QJsonValue(QJsonArray({"Bash", 3}))}) {
        Defaults::shared()->setValue(permissions.key(), bad);
        EXPECT_TRUE(permissions.rules().isEmpty());
        EXPECT_FALSE(permissions.allows(u"Bash"_s, u"rm x"_s));
        // add replaces the unreadable value instead of appending to it, so only Read remains.
        permissions.add(u"Read"_s);
        EXPECT_EQ(permissions.rules(), QStringList({"Read"}));
    }
}

TEST_F(ProjectPermissionsTest, Allows)
{
    struct Case
    {
        QStringList rules;
        const char *tool;
        const char *detail;
        bool allowed;
    };
    const Case cases[] = {
        // A bare tool name allows everything of that tool, risky syntax included.
        {{"Bash"}, "Bash", "rm -rf build > log.txt", true},
        {{"Bash"}, "Edit", "a.txt", false},
        {{"Bash:npm"}, "Bash", "npm test && npm run lint", true},
        {{"Bash:npm"}, "Bash", "npm test > out.txt", false},
        {{"Bash:npm"}, "Bash", "npm test; rm x", false},
        {{"Bash:npm"}, "Bash", "npm test <(rm x)", false},
        {{"Bash:npm"}, "Bash", "npm $(rm x)", false},
        {{"Bash:npm"}, "Bash", "", false},
        {{"Bash:npm"}, "Bash", " ; ", false},
        {{"Bash:npm"}, "bash", "npm test", false},
        // The rule word must be the command the segment runs.
        {{"Bash:npm"}, "Bash", "FOO=1 npm test", false},
        {{"Bash:cat"}, "Bash", "LD_PRELOAD=x.so cat f", false},
        {{"Bash:git"}, "Bash", "GIT_PAGER=x git log", false},
        {{"Bash:git", "Bash:FOO=1"}, "Bash", "FOO=1 git log", false},
        {{"Bash:npm"}, "Bash", "npmx test", false},
        {{"Bash:npm", "Bash:make"}, "Bash", "make && npm i", true},
        {{"Edit:docs/readme.md"}, "Edit", "docs/readme.md", true},
        {{"Edit:docs/readme.md"}, "Edit", "docs/other.md", false},
        // Only the shell's detail is a command; a path is matched whole, blanks and all.
        {{"Edit:docs/my file.md"}, "Edit", "docs/my file.md", true},
        {{"Edit:docs/my"}, "Edit", "docs/my ../../../x", false},
        {{"Edit:docs/a.md"}, "Edit", "docs/a.md; b.md", false},
        {{"Edit:"}, "Edit", "", false},
        {{"Bash:日本"}, "Bash", "日本 語", true},
    };
    // Each case starts from an empty list. A Bash:word rule allows a command only when every
    // segment joined by && runs that word; redirection, ;, substitution, a leading assignment, an
    // empty command and the lowercase tool name all fail.
    for (const Case &c : cases) {
        permissions.clear();
        for (const QString &rule : c.rules)
            permissions.add(rule);
        EXPECT_EQ(
            permissions.allows(QString::fromUtf8(c.tool), QString::fromUtf8(c.detail)), c.allowed)
            << c.rules.join(u',').toStdString() << " / " << c.tool << " / " << c.detail;
    }
}

TEST(ProjectPermissionsLabel, NamesThePrefixOrTheWholeTool)
{
    // A rule is split at its first colon: with a tool and a nonempty rest, the label names the
    // rest as a prefix; with no colon or an empty side, it names the whole rule as the tool.
    EXPECT_EQ(ProjectPermissions::label(u"Bash:git"_s), u"git で始まるコマンド"_s);
    EXPECT_EQ(ProjectPermissions::label(u"Edit"_s), u"Edit をすべて"_s);
    EXPECT_EQ(ProjectPermissions::label(u"Bash:"_s), u"Bash: をすべて"_s);
    EXPECT_EQ(ProjectPermissions::label(u"Edit:a:b"_s), u"a:b で始まるコマンド"_s);
    EXPECT_EQ(ProjectPermissions::label(u":x"_s), u":x をすべて"_s);
}

TEST_F(ProjectPermissionsTest, AlwaysRuleIsTheCommandsFirstWordOrTheWholeDetail)
{
    // For Bash the rule is the first word after any assignments; a command with no word gives no
    // rule, while an empty command gives the bare tool. Other tools keep the detail whole, and a
    // blank detail gives the bare tool.
    const std::tuple<const char *, const char *, std::optional<QString>> cases[] = {
        {"Bash", "FOO=1 make build", u"Bash:make"_s},
        {"Bash", "git log | head", u"Bash:git"_s},
        {"Bash", "A=1", std::nullopt},
        {"Bash", " ; ", std::nullopt},
        {"Bash", "", u"Bash"_s},
        {"Edit", "docs/readme.md", u"Edit:docs/readme.md"_s},
        {"Edit", "docs/my file.md", u"Edit:docs/my file.md"_s},
        {"WebFetch", "https://example.com/a?b=1&c=2", u"WebFetch:https://example.com/a?b=1&c=2"_s},
        {"WebSearch", "  ", u"WebSearch"_s},
    };
    for (const auto &[tool, detail, rule] : cases) {
        EXPECT_EQ(
            ProjectPermissions::alwaysRule(QString::fromUtf8(tool), QString::fromUtf8(detail)),
            rule)
            << tool << " / " << detail;
        // For a tool other than the shell, the rule lets exactly the same request through.
        if (rule && QString::fromUtf8(tool) != u"Bash"_s) {
            // Clearing first makes the check depend on this one rule alone.
            permissions.clear();
            permissions.add(*rule);
            EXPECT_TRUE(permissions.allows(QString::fromUtf8(tool), QString::fromUtf8(detail)))
                << detail;
        }
    }
}
