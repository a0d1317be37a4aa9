#pragma once

#include "agents/session/ChatSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Runs git for a test's own setup (identity given, no user configuration read); fails the test
// when git does, and gives its trimmed output.
QString runGit(const QString &folder, const QStringList &arguments);
// A repository at `folder` whose first commit holds the given files; returns the commit's tree.
QString makeRepo(const QString &folder, const QList<std::pair<QString, QByteArray>> &files);

void writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// A chat of a folder whose saved items are already loaded.
std::unique_ptr<ChatSession> loadedChat(const QUuid &id, const QString &folder);
