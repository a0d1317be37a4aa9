#include "agents/session/SafeCommand.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Case
{
    const char *command;
    bool readOnly;
};

void expectCases(std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        EXPECT_EQ(SafeCommand::isReadOnly(QStringLiteral("Bash"), QString::fromUtf8(c.command)),
            c.readOnly)
            << c.command;
    }
}

} // namespace

TEST(SafeCommand, SplitsAtEveryControlOperatorIgnoringQuotes)
{
    EXPECT_EQ(SafeCommand::segments(u"a && b || c; d | e & f"_s),
        QStringList({"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(SafeCommand::segments(u"echo 'a;b'"_s), QStringList({"echo 'a", "b'"}));
    EXPECT_EQ(SafeCommand::segments(u" \t;  &&  "_s), QStringList());
    // Only spaces and tabs are trimmed; a line feed stays part of the segment.
    EXPECT_EQ(SafeCommand::segments(u"\tls\n"_s), QStringList({"ls\n"}));
}

TEST(SafeCommand, RiskySyntax)
{
    for (const char *risky :
        {"a > b", "ls 2>&1", "a >> b", "ls $(pwd)", "ls `pwd`", "a\nb", "cat <(rm x)", "cat <>f"})
        EXPECT_TRUE(SafeCommand::hasRiskySyntax(QString::fromUtf8(risky))) << risky;
    for (const char *plain : {"cat < f", "echo $HOME", "echo 'x' \"y\"", "a && b"})
        EXPECT_FALSE(SafeCommand::hasRiskySyntax(QString::fromUtf8(plain))) << plain;
}

TEST(SafeCommand, FirstWordSkipsAssignmentsOfTheFirstSegment)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"FOO=1 npm test", u"npm"_s},
        {"cd /x && make", u"cd"_s},
        {"  git status", u"git"_s},
        {"A=1", std::nullopt},
        {"", std::nullopt},
        {"--flag=1 ls", u"ls"_s},
        {"; ;", std::nullopt},
    };
    for (const auto &[command, word] : cases)
        EXPECT_EQ(SafeCommand::firstWord(QString::fromUtf8(command)), word) << command;
    // The word a rule matches never skips an assignment.
    EXPECT_EQ(SafeCommand::commandWord(u"npm test"_s), u"npm"_s);
    EXPECT_EQ(SafeCommand::commandWord(u"FOO=1 npm test"_s), std::nullopt);
}

TEST(SafeCommand, OnlyTheBashToolIsClassified)
{
    for (const char *tool : {"bash", "Read", "Edit", "", "Bash "})
        EXPECT_FALSE(SafeCommand::isReadOnly(QString::fromUtf8(tool), u"ls"_s)) << tool;
    EXPECT_TRUE(SafeCommand::isReadOnly(u"Bash"_s, u"ls"_s));
}

TEST(SafeCommand, ReadOnlyCommands)
{
    expectCases({
        {"ls -la src", true},
        {"cat a.txt | grep foo && wc -l b.txt", true},
        {"  pwd  ", true},
        {"git status", true},
        {"git log --format=%H -n 5", true},
        {"git diff HEAD~1 -- src", true},
        {"git show HEAD:README.md", true},
        {"git diff HEAD@{1}", true},
        {"git log --oneline -n 3", true},
        {"git branch", true},
        {"git branch -a --no-color", true},
        {"git branch --merged=main", true},
        {"git branch --sort=-committerdate", true},
        {"git remote", true},
        {"git remote -v", true},
        {"git remote show origin", true},
        {"git remote get-url origin", true},
        {"git grep -n foo -- src", true},
        {"git grep -eOops", true},
        {"find . -name '*.md'", true},
        {"find . \\( -name a -o -name b \\) -type f", true},
        {"sort names.txt", true},
        {"sort -t, -k2 -n data.csv", true},
        {"uniq -c in.txt", true},
        {"uniq -f 1 in.txt", true},
        {"uniq < in.txt out-is-input.txt", true},
        {"tree -L 2 -a src", true},
        {"rg -n 'foo|bar' src", false}, // the pipe splits the command
        {"rg -n foo src/*.ts", true},
        {"awk '{print $1}' data.csv", true},
        {"awk \"{print \\$1}\" data", true},
        {"awk -F, -v x=1 '{print $2}' data.csv", true},
        {"date -Iseconds", true},
        {"date +%s", true},
        {"printf '%s\\n' a b", true},
        {"file -b x.png", true},
        {"less -N notes.txt", true},
        {"true", true},
        {"test -f x", true},
        {"echo 日本語 'ｸｫｰﾄ'", true},
        {"cat $HOME/x", true},
        {"echo \"a\\\"b\"", true},
    });
}

TEST(SafeCommand, CommandsThatAreNotReadOnly)
{
    expectCases({
        {"", false},
        {" ; && ", false},
        {"echo hi > out.txt", false},
        {"ls 2>&1", false},
        {"ls $(pwd)", false},
        {"ls `pwd`", false},
        {"ls\npwd", false},
        {"cat <<EOF\nx\nEOF", false},
        {"git", false},
        {"git -C sub status", false},
        {"git push", false},
        {"git diff --output=patch.txt", false},
        {"git branch new-feature", false},
        {"git branch -d old", false},
        {"git branch --list 'feat*'", false},
        {"git branch foo=bar", false},
        {"git remote add origin url", false},
        {"git remote -v show", false},
        {"find . -delete", false},
        {"find . -exec rm {} +", false},
        {"find . -name x -ok rm {} +", false},
        {"sort -o out.txt in.txt", false},
        {"awk 'BEGIN{system(1)}'", false},
        {"cd src && ls", false},
        {"sed -n 1p f", false},
        {"/bin/ls", false},
        {"echo 'a;b'", false},
        {"ls\t-la", false},
        {"\\ls", false},
    });
}

// Ways to make a listed command write files, run programs or change its meaning.
TEST(SafeCommand, BypassesAreNotReadOnly)
{
    expectCases({
        // Assignments before the command (any position of the segment).
        {"FOO=1 ls", false},
        {"LD_PRELOAD=x.so cat f", false},
        {"GIT_PAGER='sh -c x' git log", false},
        {"GIT_EXTERNAL_DIFF=./x git diff", false},
        {"ls && PAGER=x less f", false},
        {"./x=y cat f", false},
        // Process substitution, read-write redirection, network redirection.
        {"cat <(rm -rf x)", false},
        {"diff >(tee x) a", false},
        {"cat <>created.txt", false},
        {"cat </dev/tcp/example.com/80", false},
        // sort: output file and compression program, however spelled.
        {"sort --output=out.txt in.txt", false},
        {"sort --output out.txt in.txt", false},
        {"sort --out=out.txt in.txt", false},
        {"sort --compress-program=sh in.txt", false},
        {"sort --compress=sh in.txt", false},
        {"sort -nro out.txt in.txt", false},
        {"sort in.txt\t-o out.txt", false},
        {"sort '-o' out.txt in.txt", false},
        {"sort -\"o\" out.txt in.txt", false},
        {"sort \\-o out.txt in.txt", false},
        {"sort --output<in.txt out.txt", false},
        {"sort \"x; ls \" -o out.txt", false},
        {"sort $OPTS in.txt", false},
        {"sort \"$OPTS\" in.txt", false},
        {"sort $'\\x2do' out.txt in.txt", false},
        {"sort {-o,out.txt} in.txt", false},
        {"sort * ", false},
        {"sort -?o x", false},
        // uniq: a second operand is overwritten.
        {"uniq in.txt out.txt", false},
        {"uniq -c in.txt out.txt", false},
        {"uniq -- -a -b", false},
        {"uniq *.txt", false},
        {"uniq in{,}", false},
        // tree writes with -o and -R.
        {"tree -o out.txt", false},
        {"tree -ao out.txt", false},
        {"tree -R -H . -L 1", false},
        // find actions that write, delete or run.
        {"find . -fprint out.txt", false},
        {"find . -fprint0 out.txt", false},
        {"find . -fprintf out.txt %p", false},
        {"find . -fls out.txt", false},
        {"find . -execdir rm {} +", false},
        {"find . -okdir rm {} +", false},
        {"find . -'del'ete", false},
        {"find . -{delete,print}", false},
        {"find . -del?te", false},
        // rg preprocessors.
        {"rg --pre ./x foo", false},
        {"rg --pre=./x foo", false},
        {"rg --hostname-bin=./x foo", false},
        // git grep opens files in a pager program.
        {"git grep -O foo", false},
        {"git grep -Ovim foo", false},
        {"git grep -iO foo", false},
        {"git grep --open-files-in-pager=sh foo", false},
        {"git grep --open foo", false},
        {"git log $X", false},
        {"git diff --out'put'=patch.txt", false},
        {"git log -p \"--output\"=patch.txt", false},
        {"git diff --outp=patch.txt", false},
        // awk: programs, files of code, extensions, pipes and network files.
        {"awk 'BEGIN{system (\"rm x\")}'", false},
        {"awk -f prog.awk data", false},
        {"awk -i inc.awk '{print}'", false},
        {"awk -l ext '{print}'", false},
        {"awk -E prog.awk", false},
        {"awk -W exec prog.awk", false},
        {"awk -o out.awk '{print}'", false},
        {"awk -p '{print}'", false},
        {"awk '@load \"x\"; {print}'", false},
        {"awk '{f=\"sys\" \"tem\"; @f(\"rm x\")}'", false},
        {"awk '{print | \"sh\"}'", false},
        {"awk '{\"id\" |& getline}'", false},
        {"awk 'BEGIN{getline < \"/inet/tcp/0/example.com/80\"}'", false},
        {"awk \"{print $X}\" data", false},
        // Other listed commands with writing options.
        {"less -o log.txt f", false},
        {"less +'!rm x' f", false},
        {"less --log-file=log.txt f", false},
        {"file -C -m magic", false},
        {"file --compile -m magic", false},
        {"date -s 2020-01-01", false},
        {"printf -v PATH %s /tmp/x", false},
        {"date --set=2020-01-01", false},
        // Subshells, groups and unbalanced quotes.
        {"(rm x)", false},
        {"sort (x)", false},
        {"sort 'x", false},
        {"{ rm x; }", false},
        {"ｌｓ", false},
        {"ls\u00a0-la", false},
    });
}

TEST(SafeCommand, LongCommandsStayLinear)
{
    QString command = u"cat a"_s;
    for (int i = 0; i < 20000; ++i)
        command += u" && grep x f"_s;
    EXPECT_TRUE(SafeCommand::isReadOnly(u"Bash"_s, command));
    EXPECT_FALSE(SafeCommand::isReadOnly(u"Bash"_s, command + u" && sort -o x y"_s));
    EXPECT_EQ(SafeCommand::segments(command).size(), 20001);
}
