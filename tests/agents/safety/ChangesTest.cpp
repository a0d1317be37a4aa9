#include "SafetyTestKit.h"

#include "agents/model/ChatArchive.h"
#include "agents/process/ShellEnvironment.h"
#include "agents/session/SessionAlerts.h"
#include "platform/AppEvents.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

GitChange change(const QString &path, const QString &kind, int added, int removed)
{
    GitChange c;
    c.path = path;
    c.kind = *GitChange::kindFromRaw(kind);
    c.added = added;
    c.removed = removed;
    return c;
}

// A repository whose reply (already on disk) modified m.txt, added a.txt and deleted
// sub/d.txt, and a chat whose file holds that reply's change set.
class ChangesTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        QMap<QString, QString> env;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &key : system.keys())
            env.insert(key, system.value(key));
        ShellEnvironment::setForTesting(env);
        SessionAlerts::setErrorHook([this](const QString &message) { errors << message; });

        folder = path(u"repo"_s);
        before = makeRepo(folder, {{u"m.txt"_s, "one\ntwo\n"}, {u"sub/d.txt"_s, "gone\n"}});
        writeBytes(folder + u"/m.txt"_s, "one\n2\nthree\n");
        writeBytes(folder + u"/a.txt"_s, "new\n");
        QFile::remove(folder + u"/sub/d.txt"_s);
        writeBytes(path(u"outside.txt"_s), "outside\n");

        ChangeSet set;
        set.before = before;
        set.after = before; // not read by revert
        set.files = {change(u"a.txt"_s, u"added"_s, 1, 0),
            change(u"m.txt"_s, u"modified"_s, 2, 1),
            change(u"sub/d.txt"_s, u"deleted"_s, 0, 1),
            // A chat file is outside data: a path leading out of the folder is never used.
            change(u"../outside.txt"_s, u"modified"_s, 1, 1)};
        set.accepted = false;
        const ChatItem item = ChatItem::changeSet(set);
        itemID = item.id;
        ChatArchive::save({ChatItem::user(u"go"_s), item}, chatID);
        chat = loadedChat(chatID, folder);
        ASSERT_EQ(chat->items().size(), 2);
    }

    void TearDown() override
    {
        chat.reset();
        ChatSession::flushSaves();
        SessionAlerts::setErrorHook({});
        ShellEnvironment::setForTesting(std::nullopt);
        TempHome::TearDown();
    }

    const ChangeSet &set() const { return chat->items().at(1).changes; }
    QByteArray file(const QString &relative) const { return readBytes(folder + u'/' + relative); }
    QStringList trashed() const
    {
        return QDir(path(u".local/share/Trash/files"_s)).entryList(QDir::Files);
    }
    // Reverts run off the GUI thread; wait for this one to land.
    void revertAndWait(const QString &path, const QUuid &item)
    {
        QSignalSpy done(chat.get(), &ChatSession::revertDone);
        chat->revert(path, item);
        ASSERT_TRUE(done.wait(30000)) << path.toStdString();
    }
    void revertAllAndWait(const QUuid &item)
    {
        QSignalSpy done(chat.get(), &ChatSession::revertDone);
        chat->revertAll(item);
        ASSERT_TRUE(done.wait(30000));
    }
    QList<ChatItem> saved() const
    {
        ChatSession::flushSaves();
        return ChatArchive::load(chatID).items;
    }

    QString folder;
    QString before;
    QUuid chatID = QUuid::createUuid();
    QUuid itemID;
    QStringList errors;
    std::unique_ptr<ChatSession> chat;
};

} // namespace

TEST_F(ChangesTest, RevertPutsEachFileOfTheReplyBack)
{
    QSignalSpy filesChanged(AppEvents::shared(), &AppEvents::filesChanged);

    revertAndWait(u"m.txt"_s, itemID);
    EXPECT_EQ(file(u"m.txt"_s), "one\ntwo\n");
    revertAndWait(u"sub/d.txt"_s, itemID);
    EXPECT_EQ(file(u"sub/d.txt"_s), "gone\n");
    revertAndWait(u"a.txt"_s, itemID);
    EXPECT_FALSE(QFile::exists(folder + u"/a.txt"_s));
    EXPECT_EQ(trashed(), QStringList({"a.txt"}));

    EXPECT_EQ(set().reverted, QSet<QString>({"m.txt", "sub/d.txt", "a.txt"}));
    EXPECT_EQ(filesChanged.count(), 3);
    EXPECT_EQ(filesChanged.first().first().toString(), folder);
    EXPECT_EQ(saved().at(1).changes.reverted, set().reverted);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ChangesTest, PathsOutsideTheReplyOrTheFolderAreRefused)
{
    // "../x" reaches here from a paired device or a tampered chat file; neither may make the
    // chat overwrite or trash a file outside the reply.
    for (const QString &path : {u"../outside.txt"_s,
             u"../x"_s,
             u"/etc/hosts"_s,
             u"b.txt"_s,
             u""_s,
             u"."_s,
             u"sub/../m.txt"_s}) {
        chat->revert(path, itemID);
        EXPECT_TRUE(set().reverted.isEmpty()) << path.toStdString();
    }
    EXPECT_EQ(readBytes(path(u"outside.txt"_s)), "outside\n");
    EXPECT_EQ(file(u"m.txt"_s), "one\n2\nthree\n");
    EXPECT_TRUE(trashed().isEmpty());

    // Identifiers that name no changes item do nothing either.
    chat->revert(u"m.txt"_s, chat->items().first().id);
    chat->revert(u"m.txt"_s, QUuid::createUuid());
    chat->accept(chat->items().first().id);
    EXPECT_EQ(file(u"m.txt"_s), "one\n2\nthree\n");
}

TEST_F(ChangesTest, RevertAllGoesOnPastAFileThatCannotBeWritten)
{
    // A folder where the deleted file has to be written back: the write fails, even as root.
    QDir().mkpath(folder + u"/sub/d.txt/x"_s);

    revertAllAndWait(itemID);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(set().reverted, QSet<QString>({"a.txt", "m.txt"}));
    EXPECT_EQ(file(u"m.txt"_s), "one\ntwo\n");
    EXPECT_EQ(readBytes(path(u"outside.txt"_s)), "outside\n");

    // Once the obstacle is gone, revert all takes only what is still left.
    QDir(folder + u"/sub/d.txt"_s).removeRecursively();
    writeBytes(folder + u"/m.txt"_s, "edited after the revert\n");
    revertAllAndWait(itemID);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(file(u"sub/d.txt"_s), "gone\n");
    EXPECT_EQ(file(u"m.txt"_s), "edited after the revert\n");
    EXPECT_EQ(set().reverted, QSet<QString>({"a.txt", "m.txt", "sub/d.txt"}));
}

TEST_F(ChangesTest, GitFailureIsReportedAndNeverTakenAsAbsent)
{
    QDir(folder + u"/.git"_s).removeRecursively();
    revertAndWait(u"m.txt"_s, itemID);
    revertAndWait(u"a.txt"_s, itemID);
    EXPECT_EQ(errors.size(), 2);
    // Taking the failure as "not in the tree" would have trashed both files.
    EXPECT_EQ(file(u"m.txt"_s), "one\n2\nthree\n");
    EXPECT_EQ(file(u"a.txt"_s), "new\n");
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_TRUE(set().reverted.isEmpty());
}

TEST_F(ChangesTest, AcceptOnlySetsTheFlag)
{
    const ChangeSet old = set();
    QSignalSpy filesChanged(AppEvents::shared(), &AppEvents::filesChanged);
    chat->accept(itemID);
    EXPECT_TRUE(set().accepted);
    EXPECT_EQ(set().files, old.files);
    EXPECT_EQ(set().reverted, old.reverted);
    EXPECT_EQ(filesChanged.count(), 0);
    EXPECT_TRUE(saved().at(1).changes.accepted);
    EXPECT_EQ(file(u"a.txt"_s), "new\n");
}
