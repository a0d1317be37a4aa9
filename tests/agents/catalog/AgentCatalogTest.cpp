/*
 * Checks how AgentCatalog lists the models and reasoning efforts of each agent kind, turns model
 * ids into display names, and reads and writes each agent's default in its own settings file
 * inside a temporary home. The fixture clears the catalog's cached state before each test, since
 * the Codex model cache is read only once until reset. Settings and caches are written with
 * writeFile and read back as raw bytes, so the tests pin exact file contents, including the backup
 * kept beside each rewritten file. AgentPreferences and the Antigravity model list are checked
 * through Defaults and a fake agy command.
 */
#include "agents/catalog/AgentCatalog.h"
#include "agents/catalog/AgentPreferences.h"
#include "platform/Defaults.h"
#include "support/FakeAgent.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

class AgentCatalog_ : public TempHome
{
protected:
    // Each test gets a fresh home; resetForTesting drops catalog state cached by earlier tests.
    void SetUp() override
    {
        TempHome::SetUp();
        AgentCatalog::resetForTesting();
    }

    QString claudeFile() const { return path(".claude/settings.json"); }
    QString codexFile() const { return path(".codex/config.toml"); }
};

// Writes each row as id=label, with <default> for a row that has no id, so a whole list compares
// as one value.
QStringList ids(const QList<AgentModel> &rows)
{
    QStringList list;
    for (const AgentModel &row : rows)
        list.append(row.id.value_or("<default>") + u'=' + row.label);
    return list;
}

// The effort list expected when no model-specific list applies.
const QStringList Standard{"low", "medium", "high", "xhigh", "max"};

} // namespace

TEST_F(AgentCatalog_, WithoutAModelCacheCodexOffersItsDefaultModel)
{
    // With no cache file, Codex lists one built-in model.
    EXPECT_EQ(ids(AgentCatalog::models(AgentKind::Codex)), QStringList{"gpt-6-sol=GPT-6-Sol"});
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Codex, std::nullopt), Standard);
    EXPECT_EQ(ids(AgentCatalog::models(AgentKind::Claude)),
        (QStringList{
            "<default>=既定のモデル", "fable=Fable", "opus=Opus", "sonnet=Sonnet", "haiku=Haiku"}));
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Claude, "opus"), Standard);
}

TEST_F(AgentCatalog_, CodexModelCacheEntriesAreReadOneByOne)
{
    // Each entry is judged on its own: hidden entries, entries with no slug or id, and non-objects
    // are dropped, while visibility 7 still lists. Levels may be plain strings or objects with a
    // text effort, and other items are skipped; supported_reasoning_efforts is used when the
    // levels value is not an array. A label that is not text falls back to the id.
    writeFile(".codex/models_cache.json", R"({"fetched_at": 5, "models": [
        {"slug": "gpt-6-sol", "display_name": "GPT-6 Sol", "visibility": "list",
         "supported_reasoning_levels": [{"effort": "low", "description": "x"}, "medium", 3, {"effort": 4}, {"effort": "high"}]},
        {"slug": "hidden", "visibility": "hide"},
        {"id": "by-id", "visibility": 7, "supported_reasoning_levels": "many",
         "supported_reasoning_efforts": ["minimal"]},
        {"display_name": "no identifier"},
        "not an object",
        {"slug": "plain", "display_name": 12, "supported_reasoning_levels": []}
    ]})");
    EXPECT_EQ(ids(AgentCatalog::models(AgentKind::Codex)),
        (QStringList{"gpt-6-sol=GPT-6 Sol", "by-id=by-id", "plain=plain"}));
    // With no model given, gpt-6-sol's mixed level list applies, leaving low, medium and high.
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Codex, std::nullopt),
        (QStringList{"low", "medium", "high"}));
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Codex, "by-id"), QStringList{"minimal"});
    // An empty level list or an unknown model falls back to the standard list.
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Codex, "plain"), Standard);
    EXPECT_EQ(AgentCatalog::efforts(AgentKind::Codex, "unknown"), Standard);
    // The default model is named by its cached display_name.
    EXPECT_EQ(AgentCatalog::resolvedModelName(AgentKind::Codex, std::nullopt), "GPT-6 Sol");
    // An id missing from the cache is shown as it stands, not prettified.
    EXPECT_EQ(AgentCatalog::resolvedModelName(AgentKind::Codex, "gpt-9-x"), "gpt-9-x");

    // Read once per process: a later rewrite is not seen.
    writeFile(".codex/models_cache.json", R"([{"slug": "bare-array"}])");
    EXPECT_EQ(AgentCatalog::models(AgentKind::Codex).size(), 3);
    AgentCatalog::resetForTesting();
    // After a reset, a bare array is read as the model list.
    EXPECT_EQ(ids(AgentCatalog::models(AgentKind::Codex)), QStringList{"bare-array=bare-array"});
}

TEST(AgentCatalog, PrettyNames)
{
    // The cases show the rules: the word claude is dropped, as is a final all-digit word like
    // 20990101; words are capitalised unless they start with a digit; numbers joined by a hyphen
    // become a dotted version (4-1 gives 4.1); empty words from doubled hyphens vanish; an empty
    // id gives an empty name.
    const std::pair<const char *, const char *> cases[] = {
        {"claude-opus-4-1-20990101", "Opus 4.1"},
        {"claude-3-5-sonnet-20990101", "3.5 Sonnet"},
        {"claude-haiku-4-5-20990101", "Haiku 4.5"},
        {"gpt-6.1-sol-max", "Gpt 6.1 Sol Max"},
        {"agy-2.5-pro", "Agy 2.5 Pro"},
        {"o3", "O3"},
        {"4o", "4o"},
        {"20990101", ""},
        {"--claude--opus--", "Opus"},
        {"model-٣", "Model ٣"}, // Arabic-Indic digit: numeric, though not ASCII
        {"", ""},
    };
    for (const auto &[id, name] : cases)
        EXPECT_EQ(AgentCatalog::pretty(QString::fromUtf8(id)), QString::fromUtf8(name)) << id;
}

TEST_F(AgentCatalog_, ResolvedModelNames)
{
    const auto name = [](AgentKind agent, std::optional<QString> model) {
        return AgentCatalog::resolvedModelName(agent, model);
    };
    // Claude with no model and no settings shows the default-model label.
    EXPECT_EQ(name(AgentKind::Claude, std::nullopt), "既定のモデル");
    EXPECT_EQ(name(AgentKind::Claude, "claude-sonnet-4-5"), "Sonnet 4.5");
    // A model in settings.json replaces the default label, prettified.
    writeFile(".claude/settings.json", R"({"model": "opus"})");
    EXPECT_EQ(name(AgentKind::Claude, std::nullopt), "Opus");
    EXPECT_EQ(AgentCatalog::defaultModelID(AgentKind::Claude), "opus");
    // An observed model stored under observedKey outranks the settings file when naming the
    // default.
    Defaults::shared()->setValue(
        AgentCatalog::observedKey(AgentKind::Claude, std::nullopt), "claude-opus-4-1-20990101");
    EXPECT_EQ(name(AgentKind::Claude, std::nullopt), "Opus 4.1");
    EXPECT_EQ(
        AgentCatalog::observedKey(AgentKind::Codex, "gpt-6-sol"), "observedModel.codex.gpt-6-sol");

    EXPECT_EQ(name(AgentKind::Antigravity, std::nullopt), "既定のモデル");
    EXPECT_EQ(name(AgentKind::Antigravity, "gemini-9"), "gemini-9");
    // agyModels holds [id, label] pairs; the one-element entry is skipped and the good pair still
    // counts.
    Defaults::shared()->setValue(
        "agyModels", QJsonArray{QJsonArray{"gemini-9", "Gemini 9"}, QJsonArray{"x"}});
    EXPECT_EQ(name(AgentKind::Antigravity, "gemini-9"), "Gemini 9");
    EXPECT_EQ(ids(AgentCatalog::models(AgentKind::Antigravity)),
        (QStringList{"<default>=既定のモデル", "gemini-9=Gemini 9"}));
    // A pair whose label is not text makes the whole list read as empty, even though its first
    // pair is good.
    Defaults::shared()->setValue("agyModels", QJsonArray{QJsonArray{"a", "A"}, QJsonArray{"b", 2}});
    EXPECT_TRUE(AgentCatalog::antigravityModels().isEmpty());
}

TEST_F(AgentCatalog_, ClaudeSettingsThatAreNotAnObjectReadAsEmpty)
{
    // An array, broken JSON and a bare string each read as an empty object, with no default model
    // or effort.
    for (const QByteArray &text :
        {QByteArray("[1,2]"), QByteArray("{broken"), QByteArray("\"opus\"")}) {
        writeFile(".claude/settings.json", text);
        EXPECT_TRUE(AgentCatalog::claudeSettings().isEmpty()) << text.constData();
        EXPECT_FALSE(AgentCatalog::defaultModelID(AgentKind::Claude));
        EXPECT_FALSE(AgentCatalog::defaultEffort(AgentKind::Claude));
    }
}

TEST_F(AgentCatalog_, SettingClaudesDefaultKeepsOtherKeysAndABackup)
{
    const QByteArray old =
        R"json({"permissions": {"allow": ["Bash(ls)"]}, "effortLevel": "low"})json";
    writeFile(".claude/settings.json", old);
    // An observed default is stored so the test can see setDefault remove it.
    Defaults::shared()->setValue("observedModel.claude.default", "claude-opus-4-1-20990101");

    // Only model is written; the other keys stay, and the old bytes are copied to a
    // .vorezara-backup file.
    ASSERT_TRUE(AgentCatalog::setDefault(AgentKind::Claude, "opus", std::nullopt));
    const QJsonObject now = QJsonDocument::fromJson(TestUtil::readFile(claudeFile())).object();
    EXPECT_EQ(now.value("model").toString(), "opus");
    EXPECT_EQ(now.value("effortLevel").toString(), "low");
    EXPECT_EQ(now.value("permissions"), QJsonDocument::fromJson(old).object().value("permissions"));
    EXPECT_EQ(now.size(), 3);
    EXPECT_FALSE(Defaults::shared()->contains("observedModel.claude.default"));
    EXPECT_EQ(TestUtil::readFile(claudeFile() + ".vorezara-backup"), old);

    // With no model given, the model key is left as it was while the effort changes.
    ASSERT_TRUE(AgentCatalog::setDefault(AgentKind::Claude, std::nullopt, "max"));
    EXPECT_EQ(AgentCatalog::defaultEffort(AgentKind::Claude), "max");
    EXPECT_EQ(AgentCatalog::defaultModelID(AgentKind::Claude), "opus");
}

TEST_F(AgentCatalog_, ClaudeSettingsAreNeverRewrittenFromSomethingUnreadable)
{
    writeFile(".claude/settings.json", "[\"an array\"]");
    // A readable non-object is left untouched, yet setDefault still reports success.
    EXPECT_TRUE(AgentCatalog::setDefault(AgentKind::Claude, "opus", "high"));
    EXPECT_EQ(TestUtil::readFile(claudeFile()), "[\"an array\"]");

    writeFile(".claude/settings.json", "{\"model\": ");
    // Broken JSON fails with a message and neither rewrites the file nor leaves a backup.
    const Result<void> broken = AgentCatalog::setDefault(AgentKind::Claude, "opus", std::nullopt);
    EXPECT_FALSE(broken);
    EXPECT_FALSE(broken.error().isEmpty());
    EXPECT_EQ(TestUtil::readFile(claudeFile()), "{\"model\": ");
    EXPECT_FALSE(QFileInfo::exists(claudeFile() + ".vorezara-backup"));

    // A path that exists but cannot be read as a file.
    QFile::remove(claudeFile());
    makeDir(".claude/settings.json");
    EXPECT_FALSE(AgentCatalog::setDefault(AgentKind::Claude, "opus", std::nullopt));
    EXPECT_TRUE(QFileInfo(claudeFile()).isDir());

    // No file yet: made from nothing, and no backup.
    QDir(claudeFile()).removeRecursively();
    // A missing file is created from nothing.
    ASSERT_TRUE(AgentCatalog::setDefault(AgentKind::Claude, "haiku", std::nullopt));
    EXPECT_EQ(AgentCatalog::defaultModelID(AgentKind::Claude), "haiku");
    EXPECT_FALSE(QFileInfo::exists(claudeFile() + ".vorezara-backup"));
}

TEST_F(AgentCatalog_, ALinkedSettingsFileStaysALinkWithItsPermissions)
{
    const QString target = writeFile("dotfiles/claude.json", R"({"theme": "dark"})");
    QFile::setPermissions(
        target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    makeDir(".claude");
    ASSERT_TRUE(QFile::link(target, claudeFile()));
    // Writing through the link changes the target's text, keeps the link, and keeps the target's
    // 0640 mode; the backup holds the target's old text.
    ASSERT_TRUE(AgentCatalog::setDefault(AgentKind::Claude, "sonnet", std::nullopt));
    EXPECT_TRUE(QFileInfo(claudeFile()).isSymLink());
    EXPECT_EQ(
        QJsonDocument::fromJson(TestUtil::readFile(target)).object().value("model").toString(),
        "sonnet");
    EXPECT_EQ(TestUtil::mode(target), 0640);
    EXPECT_EQ(TestUtil::readFile(claudeFile() + ".vorezara-backup"), R"({"theme": "dark"})");
}

TEST_F(AgentCatalog_, CodexEffortEditTouchesOnlyTheTopLevelKey)
{
    struct Case
    {
        const char *name;
        const char *before;
        const char *after;
    };
    // Only a top-level model_reasoning_effort line, indented or not and with any quoting, is
    // replaced with a double-quoted value, its trailing comment dropped; with none, the line goes
    // at the very top, after any byte order mark. Lines inside tables, comments or multi-line
    // strings and longer keys are left alone, brackets inside a multi-line array or a string do
    // not open a table, and new lines follow the file's own line ending.
    const Case cases[] = {
        {"bare value, no blanks",
            "model = \"o3\"\nmodel_reasoning_effort=low\n",
            "model = \"o3\"\nmodel_reasoning_effort = \"high\"\n"},
        {"no effort line",
            "model = \"o3\"\n",
            "model_reasoning_effort = \"high\"\nmodel = \"o3\"\n"},
        {"empty file", "", "model_reasoning_effort = \"high\"\n"},
        {"only inside a table",
            "# settings\n[profiles.fast]\nmodel_reasoning_effort = \"low\"\n",
            "model_reasoning_effort = \"high\"\n# "
            "settings\n[profiles.fast]\nmodel_reasoning_effort = \"low\"\n"},
        {"top level and table",
            "model_reasoning_effort = \"low\" # mine\n[profiles.fast]\nmodel_reasoning_effort = "
            "\"low\"\n",
            "model_reasoning_effort = \"high\"\n[profiles.fast]\nmodel_reasoning_effort = "
            "\"low\"\n"},
        {"commented out",
            "# model_reasoning_effort = \"low\"\n",
            "model_reasoning_effort = \"high\"\n# model_reasoning_effort = \"low\"\n"},
        {"longer key",
            "model_reasoning_effort_extra = 1\n",
            "model_reasoning_effort = \"high\"\nmodel_reasoning_effort_extra = 1\n"},
        {"indented key",
            "  model_reasoning_effort = \"low\"\n",
            "model_reasoning_effort = \"high\"\n"},
        {"CRLF",
            "# a\r\nmodel_reasoning_effort = 'low'\r\n[t]\r\nx = 1\r\n",
            "# a\r\nmodel_reasoning_effort = \"high\"\r\n[t]\r\nx = 1\r\n"},
        {"CRLF insert", "# a\r\n[t]\r\n", "model_reasoning_effort = \"high\"\r\n# a\r\n[t]\r\n"},
        {"array of arrays over several lines",
            "x = [\n  [1, 2], # [x]\n]\nmodel_reasoning_effort = \"low\"\n",
            "x = [\n  [1, 2], # [x]\n]\nmodel_reasoning_effort = \"high\"\n"},
        {"inside a multi-line string",
            "s = \"\"\"\nmodel_reasoning_effort = \"low\"\n[not a table]\n\"\"\"\nt = \"[\"\n"
            "model_reasoning_effort = 'low'\n",
            "s = \"\"\"\nmodel_reasoning_effort = \"low\"\n[not a table]\n\"\"\"\nt = \"[\"\n"
            "model_reasoning_effort = \"high\"\n"},
        {"byte order mark",
            "\xEF\xBB\xBFmodel_reasoning_effort = \"low\"\n",
            "\xEF\xBB\xBFmodel_reasoning_effort = \"high\"\n"},
        {"byte order mark, insert",
            "\xEF\xBB\xBFx = 1\n",
            "\xEF\xBB\xBFmodel_reasoning_effort = \"high\"\nx = 1\n"},
    };
    for (const Case &c : cases) {
        writeFile(".codex/config.toml", c.before);
        // The model argument has no effect on Codex; only the effort is written.
        ASSERT_TRUE(AgentCatalog::setDefault(AgentKind::Codex, "ignored-model", "high")) << c.name;
        EXPECT_EQ(TestUtil::readFile(codexFile()), QByteArray(c.after)) << c.name;
        // Each rewrite keeps the exact old bytes as a backup.
        EXPECT_EQ(TestUtil::readFile(codexFile() + ".vorezara-backup"), QByteArray(c.before))
            << c.name;
        EXPECT_EQ(AgentCatalog::defaultEffort(AgentKind::Codex), "high") << c.name;
    }

    // Without an effort nothing happens, whatever the model.
    writeFile(".codex/config.toml", "x = 1\n");
    QFile::remove(codexFile() + ".vorezara-backup");
    EXPECT_TRUE(AgentCatalog::setDefault(AgentKind::Codex, "gpt-6-sol", std::nullopt));
    EXPECT_EQ(TestUtil::readFile(codexFile()), "x = 1\n");
    EXPECT_FALSE(QFileInfo::exists(codexFile() + ".vorezara-backup"));

    // Text that is not UTF-8 is not rewritten.
    writeFile(".codex/config.toml", "model_reasoning_effort = \"\xff\"\n");
    // Invalid UTF-8 fails and leaves the file as it was.
    EXPECT_FALSE(AgentCatalog::setDefault(AgentKind::Codex, std::nullopt, "low"));
    EXPECT_EQ(TestUtil::readFile(codexFile()), "model_reasoning_effort = \"\xff\"\n");
}

TEST_F(AgentCatalog_, CodexDefaultEffortIsReadFromTheTopLevelOnly)
{
    // Values may be quoted or bare, with or without a trailing comment; keys inside a table, a
    // comment or a multi-line literal string do not count.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"model_reasoning_effort = \"xhigh\"\n", "xhigh"},
        {"model_reasoning_effort=xhigh", "xhigh"},
        {"model_reasoning_effort = \"medium\" # comment\n", "medium"},
        {"model_reasoning_effort = low # comment\n", "low"},
        {"[profiles.a]\nmodel_reasoning_effort = \"low\"\n", std::nullopt},
        {"x = [\n  [1],\n]\nmodel_reasoning_effort = \"xhigh\"\n", "xhigh"},
        {"s = '''\nmodel_reasoning_effort = \"low\"\n'''\n", std::nullopt},
        {"# model_reasoning_effort = \"low\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, effort] : cases) {
        writeFile(".codex/config.toml", text);
        EXPECT_EQ(AgentCatalog::defaultEffort(AgentKind::Codex), effort) << text;
    }
    // With no model in the config, Codex's default model is the built-in one.
    EXPECT_EQ(AgentCatalog::defaultModelID(AgentKind::Codex), "gpt-6-sol");
    // Antigravity has no default effort.
    EXPECT_FALSE(AgentCatalog::defaultEffort(AgentKind::Antigravity));
}

TEST_F(AgentCatalog_, PreferencesFallBackAndRemember)
{
    EXPECT_EQ(AgentPreferences::lastAgent(), AgentKind::Claude);
    EXPECT_EQ(AgentPreferences::lastMode(), AgentMode::Edits);
    // A stored value that is unknown or of the wrong type falls back to Claude and Edits.
    Defaults::shared()->setValue("lastMode", "yolo");
    Defaults::shared()->setValue("lastAgent", 3);
    EXPECT_EQ(AgentPreferences::lastMode(), AgentMode::Edits);
    EXPECT_EQ(AgentPreferences::lastAgent(), AgentKind::Claude);
    AgentPreferences::setLastAgent(AgentKind::Antigravity);
    AgentPreferences::setLastMode(AgentMode::Full);
    // Agents are stored under a lower-case name.
    EXPECT_EQ(Defaults::shared()->stringValue("lastAgent"), "antigravity");
    EXPECT_EQ(AgentPreferences::lastMode(), AgentMode::Full);

    // Remembering with no model removes the stored model but keeps the new effort.
    AgentPreferences::remember(AgentKind::Codex, "gpt-6-sol", "high");
    AgentPreferences::remember(AgentKind::Codex, std::nullopt, "low");
    EXPECT_FALSE(Defaults::shared()->contains("lastModel.codex"));
    EXPECT_EQ(AgentPreferences::lastEffort(AgentKind::Codex), "low");
    EXPECT_FALSE(AgentPreferences::lastModel(AgentKind::Codex));
    // Efforts are kept per agent.
    EXPECT_FALSE(AgentPreferences::lastEffort(AgentKind::Claude));
}

TEST_F(AgentCatalog_, AntigravityModelsComeFromAgyInTheBackground)
{
    FakeAgent fake(home());
    // One id and label per line, split at the first tab only; blank lines and lines with no tab
    // are skipped, a leading tab is trimmed, and the carriage return is dropped.
    fake.setVariable("FAKE_AGENT_AGY_MODELS",
        "gemini-3-pro\tGemini 3 Pro\n\nno tab here\n"
        "\tlead\tLeading tab\r\nmodel-b\tB label\twith tab\n");
    fake.installAsShellEnvironment();
    // Runs agy in the background; the returned future finishes once the list has been stored.
    QFuture<void> done = AgentCatalog::refreshAntigravityModels();
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 10000);
    EXPECT_EQ(ids(AgentCatalog::antigravityModels()),
        (QStringList{
            "gemini-3-pro=Gemini 3 Pro", "lead=Leading tab", "model-b=B label\twith tab"}));
    ASSERT_EQ(fake.starts("agy").size(), 1);
    // agy was started once, with the single argument models.
    EXPECT_EQ(fake.starts("agy").first().value("args").toArray(), QJsonArray{"models"});

    // Output without one usable line leaves the stored list alone.
    fake.setVariable("FAKE_AGENT_AGY_MODELS", "only-an-id\n\n");
    done = AgentCatalog::refreshAntigravityModels();
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 10000);
    // agy did run again, yet the three stored models remain.
    EXPECT_EQ(fake.starts("agy").size(), 2);
    EXPECT_EQ(AgentCatalog::antigravityModels().size(), 3);
}
