#include "SafetyTestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

QString runGit(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"),
        QStringList{QStringLiteral("-c"),
            QStringLiteral("user.name=Test"),
            QStringLiteral("-c"),
            QStringLiteral("user.email=test@example.invalid")}
            + arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "git " << arguments.join(u' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString makeRepo(const QString &folder, const QList<std::pair<QString, QByteArray>> &files)
{
    QDir().mkpath(folder);
    runGit(folder,
        {QStringLiteral("init"),
            QStringLiteral("-q"),
            QStringLiteral("-b"),
            QStringLiteral("main")});
    for (const auto &[path, bytes] : files)
        writeBytes(folder + u'/' + path, bytes);
    runGit(folder, {QStringLiteral("add"), QStringLiteral("-A")});
    runGit(folder,
        {QStringLiteral("commit"),
            QStringLiteral("-q"),
            QStringLiteral("-m"),
            QStringLiteral("c")});
    return runGit(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD^{tree}")});
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

std::unique_ptr<ChatSession> loadedChat(const QUuid &id, const QString &folder)
{
    auto chat = std::make_unique<ChatSession>(
        id, folder, AgentKind::Claude, AgentMode::Manual, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat->loading(); }, 10000));
    return chat;
}
