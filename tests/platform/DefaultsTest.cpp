/*
 * Tests the shared Defaults store against a file inside the temporary home. The tests check that
 * keys with any characters survive a sync and reload, that registered defaults act only as
 * fallbacks, that changed fires only on real changes, that an unreadable file is moved aside, and
 * that writes from several threads are all kept. Every test uses the Defaults_ alias of TempHome
 * so that the file lives under a fresh home.
 */
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "support/TempHome.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtConcurrent>

using Defaults_ = TempHome;

TEST_F(Defaults_, KeysWithSlashesAndColonsRoundTripThroughTheFile)
{
    auto *d = Defaults::shared();
    const QString key = QStringLiteral("allow:/home/u/a:b/プロジェクト");
    d->setValue(key, QJsonArray{QStringLiteral("Bash:ls")});
    d->setValue(QStringLiteral("fold.project.count"), 7);
    d->sync();

    const QFileInfo info(d->filePath());
    ASSERT_TRUE(info.exists());
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(TestUtil::mode(info.filePath()), 0600);
    EXPECT_EQ(info.absoluteFilePath(), Paths::config() + QStringLiteral("/defaults.json"));

    d->reload();
    EXPECT_EQ(d->stringList(key), QStringList{QStringLiteral("Bash:ls")});
    EXPECT_EQ(d->intValue(QStringLiteral("fold.project.count")), 7);
}

TEST_F(Defaults_, RegisteredDefaultsApplyOnlyToUnsetKeysAndChangesNotifyOnce)
{
    auto *d = Defaults::shared();
    d->registerDefaults({{QStringLiteral("suggestNext"), true}});
    EXPECT_TRUE(d->boolValue(QStringLiteral("suggestNext")));
    // A registered default answers reads, but contains reports false until a value is actually
    // stored.
    EXPECT_FALSE(d->contains(QStringLiteral("suggestNext")));

    QSignalSpy changed(d, &Defaults::changed);
    d->setValue(QStringLiteral("suggestNext"), false);
    d->setValue(QStringLiteral("suggestNext"), false);
    // The second identical set is not a change, so changed fires once; removing the key fires it a
    // second time and brings the registered default back.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(d->boolValue(QStringLiteral("suggestNext")));
    d->remove(QStringLiteral("suggestNext"));
    EXPECT_TRUE(d->boolValue(QStringLiteral("suggestNext")));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Defaults_, UndecodableFileIsMovedAsideNotOverwritten)
{
    auto *d = Defaults::shared();
    const QString file = d->filePath();
    // This path under home() is the same file that filePath() names.
    writeFile(QStringLiteral(".config/VORezara/defaults.json"), "{not json");
    d->reload();
    // The bad file yields an empty store. The original bytes are kept under a name with the
    // unreadable- prefix rather than overwritten.
    EXPECT_TRUE(d->keys().isEmpty());
    const QStringList aside = QDir(QFileInfo(file).absolutePath())
                                  .entryList({QStringLiteral("defaults.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(
        TestUtil::readFile(QFileInfo(file).absolutePath() + u'/' + aside.first()), "{not json");
}

TEST_F(Defaults_, SafeFromOtherThreads)
{
    auto *d = Defaults::shared();
    QList<QFuture<void>> futures;
    for (int t = 0; t < 4; ++t) {
        futures.append(QtConcurrent::run([d, t] {
            for (int i = 0; i < 200; ++i)
                d->setValue(QStringLiteral("k%1.%2").arg(t).arg(i), i);
        }));
    }
    for (auto &f : futures)
        f.waitForFinished();
    QCoreApplication::processEvents();
    d->sync();
    d->reload();
    // Four threads each write 200 distinct k<t>.<i> keys, so every write must survive: 4 × 200 =
    // 800.
    EXPECT_EQ(d->keys().size(), 800);
}
