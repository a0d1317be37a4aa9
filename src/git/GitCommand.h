#pragma once

#include <QString>
#include <QStringList>

// Runs git for commands whose outcome the user sees. Blocks the calling thread until git has
// exited and both of its streams are read: never call it on the GUI thread.
class GitCommand
{
public:
    struct Result
    {
        bool ok = false; // git started and exited with status 0
        QString output;  // standard output; empty when not valid UTF-8 or git did not start
        QString error;   // standard error, or why git could not start
    };

    // `arguments` follow "-c core.quotepath=off"; the child never prompts for credentials.
    static Result run(const QStringList &arguments, const QString &folder);
};
