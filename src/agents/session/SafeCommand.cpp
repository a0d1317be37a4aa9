#include "agents/session/SafeCommand.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringList spaceWords(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

// One word of a segment as the shell would see it after quote removal, with what the shell
// could still turn it into.
struct Word
{
    QString text;
    bool dollar = false;      // a parameter expansion outside single quotes: any text at all
    bool glob = false;        // an unquoted *, ? or [
    bool globAtStart = false; // ... as its first character, so it may expand to "-x"
    bool braces = false;      // an unquoted {…,…} or {…..…}: several words
    bool redirected = false;  // the file of a "<" redirection, not an argument

    // Whether the shell could make an option (or several words) out of this word.
    bool mayBecomeOption() const
    {
        return dollar || braces || (glob && (globAtStart || text.startsWith(u'-')));
    }
};

// Splits a segment into words the way the shell does for what the classifier accepts: blanks
// and "<" separate, quotes and backslashes are removed. Nothing when a quote is left open (the
// segment split cut through a quoted text, so its pieces are not the real commands) or when the
// segment holds an unquoted "(" or ")" (subshells, extended globs).
std::optional<QList<Word>> shellWords(const QString &segment)
{
    enum class Quote { None, Single, Double };
    QList<Word> words;
    Word word;
    bool inWord = false;
    bool nextRedirected = false;
    bool braceOpen = false;
    Quote quote = Quote::None;

    const auto finish = [&] {
        if (inWord) {
            word.redirected = nextRedirected;
            nextRedirected = false;
            words.append(word);
        }
        word = Word();
        inWord = false;
        braceOpen = false;
    };
    const auto append = [&](QChar c) {
        word.text.append(c);
        inWord = true;
    };

    for (qsizetype i = 0; i < segment.size(); ++i) {
        const QChar c = segment.at(i);
        if (quote == Quote::Single) {
            if (c == u'\'')
                quote = Quote::None;
            else
                word.text.append(c);
            continue;
        }
        if (quote == Quote::Double) {
            if (c == u'"') {
                quote = Quote::None;
            } else if (c == u'\\' && i + 1 < segment.size()
                && QStringView(u"$`\"\\").contains(segment.at(i + 1))) {
                word.text.append(segment.at(++i));
            } else {
                if (c == u'$')
                    word.dollar = true;
                word.text.append(c);
            }
            continue;
        }
        if (isBlank(c)) {
            finish();
        } else if (c == u'<') {
            finish();
            nextRedirected = true;
        } else if (c == u'(' || c == u')') {
            return std::nullopt;
        } else if (c == u'\'') {
            quote = Quote::Single;
            inWord = true;
        } else if (c == u'"') {
            quote = Quote::Double;
            inWord = true;
        } else if (c == u'\\') {
            if (i + 1 >= segment.size())
                return std::nullopt;
            append(segment.at(++i));
        } else {
            if (c == u'$')
                word.dollar = true;
            if (c == u'*' || c == u'?' || c == u'[') {
                if (word.text.isEmpty())
                    word.globAtStart = true;
                word.glob = true;
            }
            if (c == u'{')
                braceOpen = true;
            if (braceOpen
                && (c == u','
                    || (c == u'.' && i + 1 < segment.size() && segment.at(i + 1) == u'.')))
                word.braces = true;
            append(c);
        }
    }
    if (quote != Quote::None)
        return std::nullopt;
    finish();
    return words;
}

// How one command reads its options, as far as its dangerous ones go. Arguments attached to a
// short option ("-t,") are skipped only for letters listed here; any other letter of a cluster
// is taken as an option, which can only make the test stricter.
struct OptionRules
{
    QString dangerousShort;
    QString shortWithArgument;
    QStringList dangerousLong;         // any abbreviation counts, as getopt accepts unique prefixes
    QString shortWithSeparateArgument; // for counting operands only
    QStringList longWithArgument;      // for counting operands only
};

struct OptionScan
{
    bool dangerous = false;
    QStringList operands;
};

OptionScan scanOptions(const QList<Word> &args, const OptionRules &rules)
{
    OptionScan scan;
    bool optionsEnded = false;
    bool skipNext = false;
    for (const Word &arg : args) {
        if (arg.redirected)
            continue;
        if (skipNext) {
            skipNext = false;
            continue;
        }
        const QString &w = arg.text;
        if (optionsEnded || w.size() < 2 || !w.startsWith(u'-')) {
            scan.operands.append(w);
        } else if (w == u"--") {
            optionsEnded = true;
        } else if (w.startsWith(u"--")) {
            const QString name = w.mid(2).section(u'=', 0, 0);
            for (const QString &danger : rules.dangerousLong) {
                if (danger.startsWith(name))
                    scan.dangerous = true;
            }
            if (!w.contains(u'=')) {
                for (const QString &withArg : rules.longWithArgument) {
                    if (withArg.startsWith(name))
                        skipNext = true;
                }
            }
        } else {
            for (qsizetype i = 1; i < w.size(); ++i) {
                const QChar c = w.at(i);
                if (rules.dangerousShort.contains(c)) {
                    scan.dangerous = true;
                    break;
                }
                if (rules.shortWithArgument.contains(c)) {
                    skipNext = i + 1 == w.size() && rules.shortWithSeparateArgument.contains(c);
                    break;
                }
            }
        }
    }
    return scan;
}

bool anyMayBecomeOption(const QList<Word> &words)
{
    return std::any_of(
        words.begin(), words.end(), [](const Word &w) { return w.mayBecomeOption(); });
}

bool gitIsReadOnly(const QString &segment, const QStringList &rawWords, const QList<Word> &args)
{
    if (rawWords.size() < 2 || !SafeCommand::readOnlyGit().contains(rawWords.at(1)))
        return false;
    if (segment.contains(u"--output"))
        return false;
    // --output writes the diff to a file, however it is quoted or abbreviated.
    for (const Word &arg : args) {
        if (!arg.text.startsWith(u"--"))
            continue;
        const QString name = arg.text.mid(2).section(u'=', 0, 0);
        if (name.startsWith(u"output") || (!name.isEmpty() && u"output"_s.startsWith(name)))
            return false;
    }
    const QString &sub = rawWords.at(1);
    if (sub == u"branch") {
        for (const Word &arg : args) {
            const QString &a = arg.text;
            if (!SafeCommand::branchListFlags().contains(a) && !a.startsWith(u"--format")
                && !a.startsWith(u"--sort") && !a.startsWith(u"--contains")
                && !a.startsWith(u"--merged") && !a.startsWith(u"--no-merged"))
                return false;
        }
        return true;
    }
    if (sub == u"remote") {
        if (args.isEmpty())
            return true;
        if (args.size() == 1 && (args.at(0).text == u"-v" || args.at(0).text == u"--verbose"))
            return true;
        return args.at(0).text == u"show" || args.at(0).text == u"get-url";
    }
    if (sub == u"grep") {
        // -O / --open-files-in-pager runs a program on the matching files.
        const OptionRules rules{u"O"_s, u"efABCm"_s, {u"open-files-in-pager"_s}, {}, {}};
        return !scanOptions(args, rules).dangerous;
    }
    return true;
}

bool findIsReadOnly(const QString &segment, const QList<Word> &args)
{
    for (const auto *action : {u"-delete", u"-exec", u"-ok"}) {
        if (segment.contains(QStringView(action)))
            return false;
    }
    // Actions that run programs, delete, or write to a file named in the expression.
    for (const Word &arg : args) {
        for (const auto *action : {u"-delete", u"-exec", u"-ok", u"-fprint", u"-fls"}) {
            if (arg.text.startsWith(QStringView(action)))
                return false;
        }
    }
    return true;
}

bool awkIsReadOnly(const QString &segment, const QList<Word> &args)
{
    if (segment.contains(u"system(") || segment.contains(u'>'))
        return false;
    // Only field separators and variable assignments may stand before the program: the other
    // options load code or extensions (-f, -i, -l, -E, -W exec) or write files (-o, -p, -d).
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString &a = args.at(i).text;
        if (a == u"--") {
            ++i;
            break;
        }
        if (a.size() < 2 || !a.startsWith(u'-'))
            break;
        if (a == u"-F" || a == u"-v")
            ++i;
        else if (!a.startsWith(u"-F") && !a.startsWith(u"-v"))
            return false;
    }
    // In the program and the operands: calls of programs, pipes, output redirection, extension
    // loading and indirect calls (@load, @include, @f()), and gawk's network files.
    for (const Word &arg : args) {
        const QString &a = arg.text;
        if (a.contains(u"system") || a.contains(u'|') || a.contains(u'>') || a.contains(u'@')
            || a.contains(u"/inet"))
            return false;
    }
    return true;
}

bool lessIsReadOnly(const QList<Word> &args)
{
    // +commands run less commands (including "!" shell escapes); -o/-O write a log file; -k
    // and the long options read key files that can set the input preprocessor.
    for (const Word &arg : args) {
        const QString &a = arg.text;
        if (arg.redirected || a == u"--")
            continue;
        if (a.startsWith(u'+') || a.startsWith(u"--"))
            return false;
        if (a.startsWith(u'-') && (a.contains(u'o') || a.contains(u'O') || a.contains(u'k')))
            return false;
    }
    return true;
}

// Commands of the read-only set whose options can write files or run programs.
bool optionsAreReadOnly(const QString &command, const QString &segment, const QList<Word> &args)
{
    if (command == u"sort") {
        if (segment.contains(u" -o"))
            return false;
        const OptionRules rules{u"o"_s, u"ktST"_s, {u"output"_s, u"compress-program"_s}, {}, {}};
        return !scanOptions(args, rules).dangerous;
    }
    if (command == u"uniq") {
        // A second operand is the output file, which uniq overwrites. Globs and braces can
        // become several operands.
        for (const Word &arg : args) {
            if (arg.glob)
                return false;
        }
        const OptionRules rules{
            {},
            u"fsw"_s,
            {},
            u"fsw"_s,
            {u"skip-fields"_s, u"skip-chars"_s, u"check-chars"_s},
        };
        return scanOptions(args, rules).operands.size() <= 1;
    }
    if (command == u"tree") {
        // -o writes the listing to a file, -R writes one per folder level.
        const OptionRules rules{u"oR"_s, {}, {u"output"_s}, {}, {}};
        return !scanOptions(args, rules).dangerous;
    }
    if (command == u"rg") {
        // --pre runs a program on every file searched; --hostname-bin runs one for links.
        for (const Word &arg : args) {
            if (arg.text.startsWith(u"--pre") || arg.text.startsWith(u"--hostname-bin"))
                return false;
        }
        return true;
    }
    if (command == u"file") {
        const OptionRules rules{u"C"_s, u"eFmP"_s, {u"compile"_s}, {}, {}}; // writes magic.mgc
        return !scanOptions(args, rules).dangerous;
    }
    if (command == u"date") {
        const OptionRules rules{u"s"_s, u"dfrI"_s, {u"set"_s}, {}, {}}; // sets the clock
        return !scanOptions(args, rules).dangerous;
    }
    if (command == u"printf") {
        // -v assigns to a shell variable (PATH, say) of a shell that may live on.
        const OptionRules rules{u"v"_s, {}, {}, {}, {}};
        return !scanOptions(args, rules).dangerous;
    }
    if (command == u"awk")
        return awkIsReadOnly(segment, args);
    if (command == u"less")
        return lessIsReadOnly(args);
    return true;
}

bool segmentIsReadOnly(const QString &segment)
{
    const QStringList raw = spaceWords(segment);
    if (raw.isEmpty())
        return false;
    const QString &command = raw.first();
    // An assignment before the command changes what it does (LD_PRELOAD, GIT_PAGER, …).
    if (command.contains(u'='))
        return false;

    static const QSet<QString> withOptionRules{
        u"git"_s,
        u"find"_s,
        u"sort"_s,
        u"uniq"_s,
        u"tree"_s,
        u"rg"_s,
        u"awk"_s,
        u"less"_s,
        u"file"_s,
        u"date"_s,
        u"printf"_s,
    };
    if (!withOptionRules.contains(command))
        return SafeCommand::readOnly().contains(command);

    // Commands with dangerous options are judged on their words as the shell will pass them,
    // and only when no word can turn into something else when the shell runs.
    const std::optional<QList<Word>> words = shellWords(segment);
    if (!words || words->isEmpty() || anyMayBecomeOption(*words))
        return false;
    const QList<Word> args = words->mid(command == u"git" ? 2 : 1);
    if (command == u"git")
        return gitIsReadOnly(segment, raw, args);
    if (command == u"find")
        return findIsReadOnly(segment, args);
    return optionsAreReadOnly(command, segment, args);
}

} // namespace

QStringList SafeCommand::segments(const QString &command)
{
    QString text = command;
    text.replace(u"&&"_s, QString(QChar(1)));
    text.replace(u"||"_s, QString(QChar(1)));
    QStringList result;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        qsizetype b = start;
        qsizetype e = end;
        while (b < e && isBlank(text.at(b)))
            ++b;
        while (e > b && isBlank(text.at(e - 1)))
            --e;
        if (e > b)
            result.append(text.sliced(b, e - b));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar(1) || c == u';' || c == u'|' || c == u'&') {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return result;
}

bool SafeCommand::hasRiskySyntax(const QString &text)
{
    return text.contains(u'>') || text.contains(u"$(") || text.contains(u'`')
        || text.contains(u'\n') || text.contains(u"<(");
}

bool SafeCommand::isReadOnly(const QString &tool, const QString &command)
{
    if (tool != u"Bash" || hasRiskySyntax(command))
        return false;
    // Bash opens network connections for these names in redirections.
    if (command.contains(u"/dev/tcp") || command.contains(u"/dev/udp"))
        return false;
    const QStringList parts = segments(command);
    if (parts.isEmpty())
        return false;
    return std::all_of(parts.begin(), parts.end(), segmentIsReadOnly);
}

std::optional<QString> SafeCommand::firstWord(const QString &command)
{
    const QStringList parts = segments(command);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &word : spaceWords(parts.first())) {
        if (!word.contains(u'='))
            return word;
    }
    return std::nullopt;
}

std::optional<QString> SafeCommand::commandWord(const QString &segment)
{
    const QStringList words = spaceWords(segment);
    if (words.isEmpty() || words.first().contains(u'='))
        return std::nullopt;
    return words.first();
}

const QSet<QString> &SafeCommand::readOnly()
{
    static const QSet<QString> set{
        u"ls"_s,
        u"pwd"_s,
        u"cat"_s,
        u"head"_s,
        u"tail"_s,
        u"wc"_s,
        u"grep"_s,
        u"rg"_s,
        u"egrep"_s,
        u"fgrep"_s,
        u"which"_s,
        u"echo"_s,
        u"printf"_s,
        u"file"_s,
        u"stat"_s,
        u"du"_s,
        u"df"_s,
        u"tree"_s,
        u"sort"_s,
        u"uniq"_s,
        u"cut"_s,
        u"diff"_s,
        u"date"_s,
        u"whoami"_s,
        u"uname"_s,
        u"sw_vers"_s,
        u"basename"_s,
        u"dirname"_s,
        u"realpath"_s,
        u"true"_s,
        u"test"_s,
        u"nl"_s,
        u"less"_s,
        u"awk"_s,
        u"jq"_s,
    };
    return set;
}

const QSet<QString> &SafeCommand::readOnlyGit()
{
    static const QSet<QString> set{
        u"status"_s,
        u"diff"_s,
        u"log"_s,
        u"show"_s,
        u"branch"_s,
        u"rev-parse"_s,
        u"ls-files"_s,
        u"blame"_s,
        u"remote"_s,
        u"describe"_s,
        u"grep"_s,
        u"shortlog"_s,
    };
    return set;
}

const QSet<QString> &SafeCommand::branchListFlags()
{
    static const QSet<QString> set{
        u"-a"_s,
        u"--all"_s,
        u"-r"_s,
        u"--remotes"_s,
        u"-v"_s,
        u"-vv"_s,
        u"--verbose"_s,
        u"-l"_s,
        u"--list"_s,
        u"--show-current"_s,
        u"--no-color"_s,
        u"--color"_s,
        u"--column"_s,
        u"--no-column"_s,
    };
    return set;
}
