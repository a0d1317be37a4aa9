#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The login shell's environment, captured once per run; every child process of the program
// starts from it and every command-line tool is looked up on its PATH.
namespace ShellEnvironment {

// Blocks the first caller until the capture ends (about five seconds at most).
QMap<QString, QString> values();
QProcessEnvironment processEnvironment();
// The first executable file `name` in a directory of the captured PATH.
std::optional<QString> find(const QString &name);
// Starts the capture on a background thread.
void warmUp();

// Runs the login shell now and returns what it ends up with, with PATH, TERM and LANG repaired;
// values() keeps the first result. The shell is $SHELL, else the user's shell from the password
// database, else /bin/sh; it runs in its own session, so it can take no terminal from us, and is
// stopped (with everything it started) when it has not finished after four seconds.
QMap<QString, QString> capture();

// Tests: use this environment instead of capturing one. nullopt restores capturing and forgets
// the kept result, so the next values() captures afresh.
void setForTesting(const std::optional<QMap<QString, QString>> &environment);

} // namespace ShellEnvironment
