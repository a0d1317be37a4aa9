/*
 * Writes executable /bin/sh scripts that act as a login shell for tests, and reads back how each
 * was started. write() builds the whole script in memory: a prologue that logs the arguments to
 * <script>.starts and takes the word after "-c" as the command, then the caller's exports, then
 * the variant's own behaviour, most often ending in kRun. quoted() turns every inserted value into
 * one single-quoted shell word. starts() parses the log that the prologue writes, one line per
 * start.
 */
#include "support/FakeShell.h"

#include <QFile>

namespace {

// A single quote inside the value becomes '\'' (close, escaped quote, reopen), so "it's" becomes
// 'it'\''s'; every other byte, line feeds included, stays literal inside the quotes.
QByteArray quoted(const QString &value)
{
    QByteArray text = value.toUtf8();
    text.replace('\'', "'\\''");
    return '\'' + text + '\'';
}

// exec replaces the fake shell with a fresh /bin/sh, so the output and exit status seen by the
// caller are those of the command itself; the double quotes keep the whole command as one
// argument.
const char *const kRun = "exec /bin/sh -c \"$cmd\"\n";

} // namespace

QMap<QString, QString> FakeShell::variables()
{
    return {
        {QStringLiteral("PATH"), QStringLiteral("/fake/shell/bin::/usr/bin:/bin")},
        {QStringLiteral("FAKE_SHELL_TRICKY"), QStringLiteral("a=b\nc=d")},
        {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
    };
}

QByteArray FakeShell::banner()
{
    // A look-alike of the marker: not followed by a line feed, so it must not count.
    return "Welcome to the fake login shell\n__VOREZARA_ENV__ appears here but is no "
           "marker\nNOT=AN ENTRY\n";
}

QString FakeShell::write(
    const QString &folder, Variant variant, const QMap<QString, QString> &exports)
{
    // Shared by every call in the process, so scripts written to the same folder get distinct
    // names: fake-shell-1, fake-shell-2 and so on.
    static int counter = 0;
    const QString path = folder + QStringLiteral("/fake-shell-") + QString::number(++counter);

    // Each start appends one line in which every argument is followed by a NUL, e.g. "-l\0-c\0echo
    // hi\0\n". The loop then shifts until "-c" and takes the next argument; without "-c" cmd stays
    // empty.
    QByteArray script = "#!/bin/sh\n"
                        "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\n'; } >> "
        + quoted(path + QStringLiteral(".starts"))
        + "\n"
          "cmd=\n"
          "while [ $# -gt 0 ]; do\n"
          "    if [ \"$1\" = -c ]; then cmd=$2; break; fi\n"
          "    shift\n"
          "done\n";
    for (auto it = exports.begin(); it != exports.end(); ++it) {
        // Only a null QString unsets; an empty but non-null value exports the variable as empty.
        if (it.value().isNull())
            script += "unset " + it.key().toUtf8() + '\n';
        else
            script += "export " + it.key().toUtf8() + '=' + quoted(it.value()) + '\n';
    }
    switch (variant) {
    case Variant::Plain:
        script += kRun;
        break;
    case Variant::Banner:
        // printf '%s' prints the banner as data, so backslashes or percent signs in it are not
        // interpreted.
        script += "printf '%s' " + quoted(QString::fromUtf8(banner())) + '\n' + kRun;
        break;
    case Variant::Variables: {
        const QMap<QString, QString> values = variables();
        for (auto it = values.begin(); it != values.end(); ++it)
            script += "export " + it.key().toUtf8() + '=' + quoted(it.value()) + '\n';
        script += kRun;
        break;
    }
    case Variant::Hang:
        // exec makes sleep the script's own process, so a terminate signal sent to the script's
        // pid ends it directly.
        script += "exec sleep 30\n";
        break;
    case Variant::HangHolding:
        // The pid file tells a test that the holder runs (and whom to end afterwards).
        script +=
            "sleep 30 &\necho $! > " + quoted(path + QStringLiteral(".holder")) + "\nwait\n" + kRun;
        break;
    case Variant::NoMarker:
        script += "printf 'no marker here\\n'\n/usr/bin/env -0\n";
        break;
    case Variant::InvalidUtf8:
        // The octal escapes are two bytes that never occur in UTF-8. kRun is wrapped in QByteArray
        // because adding it to a plain string literal would add two pointers.
        script += "printf '\\377\\376 not text\\n'\n" + QByteArray(kRun);
        break;
    case Variant::Silent:
        script += "exit 0\n";
        break;
    }

    QFile file(path);
    // On failure the caller gets an empty path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(script);
    file.close();
    // Owner read, write and execute (0700) so the script can be started as a shell.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QList<QStringList> FakeShell::starts(const QString &script)
{
    QList<QStringList> result;
    QFile file(script + QStringLiteral(".starts"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args;
        for (const QByteArray &arg : line.split('\0'))
            args.append(QString::fromUtf8(arg));
        // Every argument ends with a NUL, so the split leaves an empty last piece: "-l\0-c\0x\0"
        // gives "-l", "-c", "x", "" and the empty one is dropped.
        args.removeLast(); // after the last NUL
        result.append(args);
    }
    return result;
}
