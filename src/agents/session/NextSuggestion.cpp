/*
 * Builds the suggestion prompt from the newest user and assistant text and runs the given program
 * once through SuggestionRun, with the prompt on stdin. clean() then reduces the raw output to one
 * short line or nothing. The model comes from the stored "suggestModel" setting through rawValue,
 * and arguments() ask for an empty tool list and text output. SuggestionRun arms its time limit
 * and starts the process, writes the prompt once the process has started, and gathers stdout;
 * finish() emits finished at most once, whether the run succeeded, failed, timed out or
 * overflowed.
 */
#include "agents/session/NextSuggestion.h"

#include "agents/process/ShellEnvironment.h"
#include "platform/Defaults.h"
#include "platform/Graphemes.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace NextSuggestion {

namespace {

    // Ends with the user heading, so prompt() appends the user's text directly after it.
    const char *const kInstruction =
        "次は、ユーザーとAIのやり取りの最後の部分です。このあとユーザー本人が、AIへの返事として入力"
        "欄に打ちそうな短い一文を考えてください。\n"
        "\n"
        "手順：\n"
        "1. "
        "AIの返事の最後が、ユーザーへの質問・確認（「〜しますか？」「どっちにする？」など）なら、そ"
        "の答えを書きます。この場合は「なし」にしません。選択肢があれば、いちばんありそうなものを選"
        "びます。\n"
        "2. "
        "質問で終わっていなければ、続きの作業が明らかなときだけ、それを頼む一文にします。作業を終え"
        "て報告しただけなら「なし」です。\n"
        "\n"
        "書き方：\n"
        "- ユーザー本人の言葉で。【ユーザー】の文と同じ口調にし、日本語で30字くらいまで。\n"
        "- "
        "AIの質問を言い直したり、聞き返したりしない。AIの口調や、AIがユーザーを呼ぶ呼び名（「パパ」"
        "「〇〇さん」など）は使わない。\n"
        "- AIの文の中身を繰り返さない。\n"
        "\n"
        "例：\n"
        "AI「…パパが自分で送る？それとも bot から送る？」→ 次の返事：bot から送っておいて\n"
        "AI「…直しました。コミットしますか？」→ 次の返事：コミットして\n"
        "AI「…直して、コミットしました。」→ 次の返事：なし\n"
        "悪い例：次の返事：パパが自分で送る？それとも bot から送る？（AIの質問の言い直し）\n"
        "\n"
        "答えは次の形の1行だけにしてください。ほかの文字は一切書かないこと。\n"
        "次の返事：<一文、または なし>\n"
        "\n"
        "【ユーザー】\n";

    // The answer labels clean() searches for; either is accepted.
    const QString kReply = QStringLiteral("次の返事");
    const QString kRequest = QStringLiteral("次の依頼");

    bool isInlineSpace(QChar c)
    {
        // Only tabs and Unicode space separators; clean() splits on line breaks before trimming.
        return c == u'\t' || c.category() == QChar::Separator_Space;
    }

    QString trimInline(const QString &s)
    {
        qsizetype b = 0, e = s.size();
        while (b < e && isInlineSpace(s[b]))
            ++b;
        while (e > b && isInlineSpace(s[e - 1]))
            --e;
        return s.mid(b, e - b);
    }

} // namespace

QList<Model> allModels()
{
    return {Model::Haiku, Model::Sonnet, Model::Opus};
}

QString rawValue(Model model)
{
    switch (model) {
    case Model::Haiku:
        return QStringLiteral("haiku");
    case Model::Sonnet:
        return QStringLiteral("sonnet");
    case Model::Opus:
        return QStringLiteral("opus");
    }
    // Reached only for a value outside the enum, giving an empty string.
    return {};
}

Model currentModel()
{
    const QString stored = Defaults::shared()->stringValue(QStringLiteral("suggestModel"));
    // Unset or unknown stored text matches no model and falls through to Sonnet.
    for (Model m : allModels()) {
        if (rawValue(m) == stored)
            return m;
    }
    return Model::Sonnet;
}

bool enabled()
{
    return Defaults::shared()->boolValue(QStringLiteral("suggestNext"), true);
}

std::optional<QString> prompt(const QList<ChatItem> &items)
{
    QString assistant;
    QString user;
    // Walks back from the end: the last user item stops the walk, and the newest non-empty
    // assistant text after it is kept. Example: [User "a", Assistant "x", Assistant "y"] gives
    // user "a" and assistant "y". Without any user item, user stays empty.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->kind == ChatItem::Kind::User) {
            user = it->text;
            break;
        }
        if (it->kind == ChatItem::Kind::Assistant && assistant.isEmpty() && !it->text.isEmpty())
            assistant = it->text;
    }
    if (assistant.isEmpty())
        return std::nullopt;
    // Both tails go through Graphemes::last with limits of 1500 and 3000.
    return QString::fromUtf8(kInstruction) + Graphemes::last(user, 1500)
        + QStringLiteral("\n\n【AI】\n") + Graphemes::last(assistant, 3000);
}

std::optional<QString> clean(const QString &output)
{
    static const QRegularExpression newlines(
        QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{85}\\x{0B}\\x{0C}]"));
    QStringList lines;
    for (const QString &piece : output.split(newlines)) {
        const QString trimmed = trimInline(piece);
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    if (lines.isEmpty())
        return std::nullopt;
    QString candidate;
    bool found = false;
    // The first line holding a label wins; without one, only a single-line output is accepted, so
    // two unlabelled lines give nothing.
    for (const QString &line : lines) {
        if (line.contains(kReply) || line.contains(kRequest)) {
            candidate = line;
            found = true;
            break;
        }
    }
    if (!found) {
        if (lines.size() != 1)
            return std::nullopt;
        candidate = lines.first();
    }
    // Keeps what follows the label, checking kReply first.
    if (const qsizetype at = candidate.indexOf(kReply); at >= 0)
        candidate = candidate.mid(at + kReply.size());
    else if (const qsizetype at2 = candidate.indexOf(kRequest); at2 >= 0)
        candidate = candidate.mid(at2 + kRequest.size());

    // Strips label colons, spaces, quote brackets and markdown marks from both ends, so
    // "次の返事：「コミットして」" becomes "コミットして".
    static const QString trimSet = QStringLiteral("：:\u3000 「」『』\"'`*-・>");
    qsizetype b = 0, e = candidate.size();
    while (b < e && trimSet.contains(candidate[b]))
        ++b;
    while (e > b && trimSet.contains(candidate[e - 1]))
        --e;
    const QString text = candidate.mid(b, e - b);
    // Rejects an empty answer, the instruction's "なし" answer, and anything over 160 graphemes.
    if (text.isEmpty() || text.startsWith(QStringLiteral("なし")) || Graphemes::count(text) > 160)
        return std::nullopt;
    // Rejects a restated either-or question, as in the instruction's bad example.
    if (text.contains(QStringLiteral("それとも")) && (text.endsWith(u'？') || text.endsWith(u'?')))
        return std::nullopt;
    return text;
}

QStringList arguments(Model model)
{
    return {QStringLiteral("-p"),
        QStringLiteral("--model"),
        rawValue(model),
        QStringLiteral("--no-session-persistence"),
        QStringLiteral("--tools"),
        QString(),
        QStringLiteral("--output-format"),
        QStringLiteral("text")};
}

} // namespace NextSuggestion

SuggestionRun::SuggestionRun(
    const QString &claude, const QString &directory, const QString &prompt, QObject *parent)
    : QObject(parent)
    , m_prompt(prompt.toUtf8())
{
    m_process.setProgram(claude);
    m_process.setArguments(NextSuggestion::arguments(NextSuggestion::currentModel()));
    m_process.setWorkingDirectory(directory);
    m_process.setProcessEnvironment(ShellEnvironment::processEnvironment());
    // Stderr is discarded, so only stdout reaches clean().
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that cancelling also ends whatever it started; and it must not
    // outlive us.
    m_process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_limit.setSingleShot(true);
    m_limit.setInterval(NextSuggestion::TimeLimitMs);
    // After a timeout the process's own finished signal still arrives, but m_done makes that
    // finish a no-op.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        killGroup();
        finish(std::nullopt);
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_output += m_process.readAllStandardOutput();
        if (m_output.size() > 64 * 1024) { // far beyond any one-line answer
            killGroup();
            finish(std::nullopt);
        }
    });
    connect(&m_process, &QProcess::started, this, [this] {
        m_process.write(m_prompt);
        // Closing stdin gives the program end of input after the whole prompt.
        m_process.closeWriteChannel();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors are left to the finished signal or the time limit.
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        m_output += m_process.readAllStandardOutput();
        // A crash, a kill or a nonzero exit gives nothing.
        if (status != QProcess::NormalExit || code != 0) {
            finish(std::nullopt);
            return;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(m_output);
        // Output that is not valid UTF-8 gives nothing.
        finish(decoder.hasError() ? std::nullopt : NextSuggestion::clean(text));
    });
}

SuggestionRun::~SuggestionRun()
{
    // Disconnecting first keeps signals raised during the kill from calling finish() on an object
    // being destroyed.
    m_process.disconnect(this);
    killGroup();
    // QProcess reaps its child on destruction; after SIGKILL that is immediate.
}

void SuggestionRun::start()
{
    m_limit.start();
    m_process.start();
}

void SuggestionRun::killGroup()
{
    const qint64 pid = m_process.processId();
    // Before start, or after exit, there is no group to signal.
    if (pid > 0 && m_process.state() != QProcess::NotRunning)
        ::kill(-pid_t(pid), SIGKILL);
}

void SuggestionRun::finish(const std::optional<QString> &suggestion)
{
    // Keeps finished to a single emission when a timeout, overflow, error and exit race.
    if (m_done)
        return;
    m_done = true;
    m_limit.stop();
    emit finished(suggestion);
}
