#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Writes a stand-in login shell: an executable /bin/sh script that takes "-l", "-i", "-c" and a
// command like a real login shell and behaves as the variant says. Every start appends its
// arguments to a file beside the script (see starts()).
class FakeShell
{
public:
    enum class Variant {
        Plain,       // runs the command through /bin/sh -c
        Banner,      // prints a start-up banner (with a look-alike of the marker) first
        Variables,   // sets variables() before running the command
        Hang,        // sleeps 30 s instead of answering; a terminate signal ends it
        HangHolding, // its child sleeps 30 s holding the output open, so the terminate signal
                     // ends the shell but not the output; the child's pid is in <script>.holder
        NoMarker,    // prints the environment without the marker line
        InvalidUtf8, // prints bytes that are not UTF-8 before running the command
        Silent,      // prints nothing and exits 0
    };

    // Writes <folder>/fake-shell-<n> and returns its path. `exports` are exported before the
    // variant's own work (a null value unsets the variable).
    static QString write(
        const QString &folder, Variant variant, const QMap<QString, QString> &exports = {});

    // What Variables sets: PATH with an empty entry, a value holding "=" and a line feed, LANG.
    static QMap<QString, QString> variables();
    // The banner that Banner prints.
    static QByteArray banner();

    // The argument lists of every start of the script so far.
    static QList<QStringList> starts(const QString &script);
};
