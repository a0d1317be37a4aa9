/*
 * Implements the GitRepo fixture. SetUp copies the process environment, pins git to a fixed
 * identity with no system configuration and no repository search above the temporary home, and
 * installs this as the environment the code under test gives its children; TearDown removes it
 * before the home goes away. The helpers run git with that same environment, write and read files,
 * commit everything, and fingerprint a repository so tests can assert that a snapshot left it
 * untouched.
 */
#include "GitRepo.h"

#include "agents/process/ShellEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

void GitRepo::SetUp()
{
    // The base home must exist first, because the ceiling directory below is derived from it.
    TempHome::SetUp();
    QMap<QString, QString> env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Test"));
    env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("test@example.invalid"));
    env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Test"));
    env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("test@example.invalid"));
    // canonicalPath is the home's parent folder, so git never looks above it for an enclosing
    // repository.
    env.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QFileInfo(home()).canonicalPath());
    ShellEnvironment::setForTesting(env);
}

void GitRepo::TearDown()
{
    ShellEnvironment::setForTesting(std::nullopt);
    TempHome::TearDown();
}

QString GitRepo::git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(ShellEnvironment::processEnvironment());
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    // Waits up to 60 seconds; a timeout, crash or non-zero exit fails the test, but whatever
    // output was read is still returned.
    const bool finished = process.waitForFinished(60000);
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "git " << arguments.join(u' ').toStdString() << ": " << err.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString GitRepo::makeRepo(const QString &name)
{
    const QString folder = makeDir(name);
    git(folder,
        {QStringLiteral("init"),
            QStringLiteral("-q"),
            QStringLiteral("-b"),
            QStringLiteral("main")});
    return folder;
}

void GitRepo::put(const QString &folder, const QString &relative, const QByteArray &bytes)
{
    const QString file = folder + u'/' + relative;
    // mkpath creates every missing parent, so relative may name nested folders.
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(bytes);
}

QByteArray GitRepo::read(const QString &folder, const QString &relative)
{
    QFile f(folder + u'/' + relative);
    // A missing or unreadable file reads as empty bytes instead of failing the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void GitRepo::commitAll(const QString &folder, const QString &message)
{
    git(folder, {QStringLiteral("add"), QStringLiteral("-A")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

QByteArray GitRepo::state(const QString &folder)
{
    // --no-optional-locks keeps this status from refreshing the index, which would change the hash
    // it is compared against.
    const QString status = git(folder,
        {QStringLiteral("--no-optional-locks"),
            QStringLiteral("status"),
            QStringLiteral("--porcelain=v1"),
            QStringLiteral("-z")});
    const QString gitDir =
        git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")}).trimmed();
    QFile index(gitDir + QStringLiteral("/index"));
    // A fresh repository has no index, so a fixed placeholder is hashed instead, keeping two
    // fingerprints comparable while none exists.
    const QByteArray indexBytes =
        index.open(QIODevice::ReadOnly) ? index.readAll() : QByteArray("none");
    return status.toUtf8() + '\n'
        + QCryptographicHash::hash(indexBytes, QCryptographicHash::Sha256).toHex();
}
