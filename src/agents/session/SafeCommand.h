#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Decides whether a shell command an agent wants to run only reads, so that it can run without
// asking. A fixed, conservative text test: it never runs a shell, and whatever it cannot clearly
// class as reading only is not read-only. Pure functions, safe from any thread.
class SafeCommand
{
public:
    SafeCommand() = delete;

    // The command split at "&&", "||", ";", "|" and "&" (quotes mean nothing here), each piece
    // trimmed of spaces and tabs, empty pieces dropped.
    static QStringList segments(const QString &command);
    // Output redirection, command or process substitution, or a line break anywhere.
    static bool hasRiskySyntax(const QString &text);
    static bool isReadOnly(const QString &tool, const QString &command);
    // The first word of the first segment that is not an assignment ("FOO=1 npm test" → npm).
    // Names the prefix that an "always" answer allows.
    static std::optional<QString> firstWord(const QString &command);
    // The word a segment runs, as an allow rule matches it: its first word, or nothing when
    // that word is an assignment, which could change what the command does (LD_PRELOAD=…).
    static std::optional<QString> commandWord(const QString &segment);

    static const QSet<QString> &readOnly();
    static const QSet<QString> &readOnlyGit();
    static const QSet<QString> &branchListFlags();
};
