#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The login shell's environment, captured once per run; every child process of the program
// starts from it and every command-line tool is looked up on its PATH.
namespace ShellEnvironment {

// Blocks the first caller until the capture ends (a few seconds at most).
QMap<QString, QString> values();
QProcessEnvironment processEnvironment();
// The first executable file `name` in a directory of the captured PATH.
std::optional<QString> find(const QString &name);
// Starts the capture on a background thread.
void warmUp();

// Tests: use this environment instead of capturing one (nullopt restores capturing).
void setForTesting(const std::optional<QMap<QString, QString>> &environment);

} // namespace ShellEnvironment
