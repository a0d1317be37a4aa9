#pragma once

#include "support/TempHome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A temporary home with a git environment of its own: author identity set, no system or user
// configuration read, and the child environment of the code under test pinned to it.
class GitRepo : public TempHome
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs git for a test's own setup or inspection; fails the test when git does.
    QString git(const QString &folder, const QStringList &arguments);
    // A new repository below the temporary home.
    QString makeRepo(const QString &name);
    // Writes a file below `folder`, making its parent folders.
    void put(const QString &folder, const QString &relative, const QByteArray &bytes);
    QByteArray read(const QString &folder, const QString &relative);
    void commitAll(const QString &folder, const QString &message = QStringLiteral("c"));
    // What the user sees of the repository: status and the raw index.
    QByteArray state(const QString &folder);
};
