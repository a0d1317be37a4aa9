/*
 * Answers which models and reasoning efforts each agent kind offers, what a chat's model is
 * called, and what each tool uses by default, by reading the tools' own settings, Codex's model
 * cache, and the output of `agy models`. Reads go through bounded file reads, so oversized or
 * unreadable files count as absent. The Codex cache is parsed once and kept under a mutex. The
 * `agy` list is fetched on a pool thread and stored in the defaults store, where antigravityModels
 * reads it back. setDefault edits Claude's JSON or the one effort line in Codex's TOML, copying
 * the old bytes to a backup just before writing.
 */
#include "agents/catalog/AgentCatalog.h"

#include "agents/process/ShellEnvironment.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <QtConcurrent>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace AgentCatalog {

namespace {

    // Caps that keep a huge settings file, model cache or tool output from being read whole into
    // memory; the timeout bounds how long a pool thread waits on `agy`.
    constexpr qint64 MaxSettingsBytes = 4 * 1024 * 1024;
    constexpr qint64 MaxCacheBytes = 16 * 1024 * 1024;
    constexpr qint64 MaxAgyOutputBytes = 1024 * 1024;
    constexpr int AgyTimeoutMs = 60000;

    const QString DefaultModelLabel = QStringLiteral("既定のモデル");
    const QString EffortKey = QStringLiteral("model_reasoning_effort");

    // Guards codexCache, which may be read from several threads; an empty optional means the cache
    // file has not been read yet, while an empty list is a read that found nothing.
    QMutex cacheMutex;
    std::optional<QList<CodexModel>> codexCache;

    QString claudeSettingsPath()
    {
        return Paths::home() + QStringLiteral("/.claude/settings.json");
    }

    QString codexConfigPath()
    {
        return Paths::home() + QStringLiteral("/.codex/config.toml");
    }

    QList<AgentModel> claudeModels()
    {
        // The first row has no id, meaning "send no model and let the tool pick";
        // resolvedModelName returns these labels for matching ids.
        return {{std::nullopt, DefaultModelLabel},
            {QStringLiteral("fable"), QStringLiteral("Fable")},
            {QStringLiteral("opus"), QStringLiteral("Opus")},
            {QStringLiteral("sonnet"), QStringLiteral("Sonnet")},
            {QStringLiteral("haiku"), QStringLiteral("Haiku")}};
    }

    // A rewrite keeps a leading byte order mark, so that only the edited line changes.
    std::optional<QString> decodeUtf8(const QByteArray &bytes, bool keepByteOrderMark = false)
    {
        // With ConvertInitialBom a leading byte order mark stays in the text as U+FEFF, so toUtf8
        // writes it back; by default it is dropped.
        QStringDecoder decoder(QStringDecoder::Utf8,
            keepByteOrderMark ? QStringDecoder::Flag::ConvertInitialBom
                              : QStringDecoder::Flag::Default);
        QString text = decoder(bytes);
        // One invalid byte rejects the whole file instead of letting replacement characters into a
        // rewrite.
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }

    // A settings file's bytes: empty when missing, nothing when it exists but cannot be read.
    std::optional<QByteArray> readToolFile(const QString &path)
    {
        // A missing file reads as empty, so callers can create it; an existing file over
        // MaxSettingsBytes or unreadable gives nothing, and callers then refuse to write.
        if (!QFileInfo::exists(path))
            return QByteArray();
        Result<QByteArray> bytes = Files::readBounded(path, MaxSettingsBytes);
        if (!bytes)
            return std::nullopt;
        return *bytes;
    }

    // The old file goes beside it before a rewrite. The backup is replaced in one step, so a
    // failed copy never leaves the user without the previous one.
    void writeBackup(const QString &path, const QByteArray &oldBytes, bool existed)
    {
        const QString backup = path + QStringLiteral(".vorezara-backup");
        // With no earlier file, any stale backup is removed so it cannot be mistaken for this
        // file's previous contents.
        if (!existed) {
            QFile::remove(backup);
            return;
        }
        Files::writeAtomically(backup, oldBytes, Files::Access::Private);
    }

    // QSaveFile writes through a symbolic link to its target, so a linked settings file (kept in a
    // dotfiles repository, say) stays a link.
    Result<void> writeToolFile(const QString &path, const QByteArray &bytes)
    {
        // The tool's folder may not exist yet when its settings file is created for the first
        // time.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const Result<void> written = Files::writeAtomically(path, bytes, Files::Access::Shared);
        if (!written)
            return Error(QStringLiteral("設定ファイルを書き込めませんでした: ") + written.error());
        return {};
    }

    // --- Codex configuration (TOML) -----------------------------------------------------------

    struct TomlLine
    {
        // Offsets into the decoded text, so a line can be replaced in place without touching its
        // line break.
        qsizetype start = 0;
        qsizetype length = 0; // without the line break (a CR before the LF is not part of it)
    };

    // Where a TOML line leaves off: inside an open array or inline table, or inside a multi-line
    // string, the next line continues a value and is neither a key nor a table header.
    struct TomlScan
    {
        int depth = 0;
        // Either three double or three single quotes, the only forms a string can stay open across
        // lines in.
        QStringView openString; // the closing quotes of a multi-line string, or empty

        bool inValue() const { return depth > 0 || !openString.isEmpty(); }

        void scan(QStringView line)
        {
            qsizetype i = 0;
            // Moves i past the next occurrence of the quotes and reports true, or moves i to the
            // end and reports false when the quotes do not occur on this line.
            const auto closes = [&](QStringView quotes) {
                const qsizetype at = line.indexOf(quotes, i);
                if (at < 0) {
                    i = line.size();
                    return false;
                }
                i = at + quotes.size();
                return true;
            };
            // A line inside an open multi-line string is skipped up to its closing quotes; the
            // rest of the line after them is scanned as usual.
            if (!openString.isEmpty()) {
                if (!closes(openString))
                    return;
                openString = {};
            }
            while (i < line.size()) {
                const QChar c = line.at(i);
                // A comment ends the line's meaningful text, so brackets after it are ignored.
                if (c == u'#')
                    return;
                if (c == u'"' || c == u'\'') {
                    const QStringView triple =
                        c == u'"' ? QStringView(u"\"\"\"") : QStringView(u"\'\'\'");
                    // For example `a = """x` opens a string that stays open, while `a = """x"""`
                    // closes on the same line and scanning continues after it.
                    if (line.mid(i).startsWith(triple)) {
                        i += 3;
                        if (!closes(triple))
                            openString = triple;
                        continue;
                    }
                    // A one-line string ends on this line; a backslash escapes in basic ones.
                    for (++i; i < line.size() && line.at(i) != c; ++i) {
                        if (c == u'"' && line.at(i) == u'\\')
                            ++i;
                    }
                    // Steps past the closing quote; an unterminated one-line string simply runs to
                    // the end of the line.
                    ++i;
                    continue;
                }
                // Brackets inside strings never reach here, so `a = [1,` leaves depth 1 and the
                // next line `2]` is treated as a continuation and brings it back to 0. Surplus
                // closers do not drive depth negative.
                if (c == u'[' || c == u'{')
                    ++depth;
                else if ((c == u']' || c == u'}') && depth > 0)
                    --depth;
                ++i;
            }
        }
    };

    // The lines before the first table header that start a key of their own: only there is a
    // bare key a top-level key. Lines that continue a multi-line array or string are left out.
    QList<TomlLine> topLevelLines(const QString &text)
    {
        QList<TomlLine> lines;
        TomlScan scan;
        // A byte order mark is not part of the first line, so a header right after it is still
        // seen.
        qsizetype start = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
        // Uses <= so that text ending in a newline still yields its final empty line, and empty
        // text yields one empty line.
        while (start <= text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            const bool last = end < 0;
            if (last)
                end = text.size();
            qsizetype length = end - start;
            if (length > 0 && text.at(start + length - 1) == u'\r')
                --length;
            const QStringView line = QStringView(text).mid(start, length);
            // A table header ends the top-level section, but only when it begins a line outside a
            // value: a `[` that continues an array does not.
            if (!scan.inValue()) {
                if (line.trimmed().startsWith(u'['))
                    break;
                lines.append({start, length});
            }
            // Scanning after the check means a line that opens an array is itself still a
            // top-level line, and only the lines after it are treated as continuations.
            scan.scan(line);
            if (last)
                break;
            start = end + 1;
        }
        return lines;
    }

    // The line's value when it assigns the effort key, else nothing.
    std::optional<QString> effortValue(QStringView line)
    {
        // For example `model_reasoning_effort = "high" # note` gives high, and
        // `model_reasoning_effort = high # note` gives high as well. A longer key such as
        // `model_reasoning_effort_x = 1` fails the `=` test and gives nothing.
        line = line.trimmed();
        if (!line.startsWith(EffortKey))
            return std::nullopt;
        QStringView rest = line.mid(EffortKey.size()).trimmed();
        if (!rest.startsWith(u'='))
            return std::nullopt;
        rest = rest.mid(1).trimmed();
        // A quoted value ends at the next same quote; escapes are not undone, and a missing closer
        // takes the rest of the line.
        if (rest.startsWith(u'"') || rest.startsWith(u'\'')) {
            const QChar quote = rest.front();
            const qsizetype close = rest.indexOf(quote, 1);
            return (close < 0 ? rest.mid(1) : rest.mid(1, close - 1)).toString();
        }
        // An unquoted value ends before a comment and is trimmed.
        const qsizetype comment = rest.indexOf(u'#');
        return (comment < 0 ? rest : rest.left(comment)).trimmed().toString();
    }

    std::optional<TomlLine> effortLine(const QString &text)
    {
        // The first top-level assignment wins; the same key inside a table is never considered.
        for (const TomlLine &line : topLevelLines(text)) {
            if (effortValue(QStringView(text).mid(line.start, line.length)))
                return line;
        }
        return std::nullopt;
    }

    // Rewrites only the effort line and keeps every other byte, including the byte order mark and
    // line endings, so the tool's own formatting survives.
    Result<void> setCodexEffort(const QString &effort)
    {
        const QString path = codexConfigPath();
        const bool existed = QFileInfo::exists(path);
        const std::optional<QByteArray> bytes = readToolFile(path);
        if (!bytes)
            return Error(QStringLiteral("Codex の設定ファイルを読めませんでした。"));
        std::optional<QString> text = decodeUtf8(*bytes, /*keepByteOrderMark=*/true);
        if (!text)
            return Error(QStringLiteral("Codex の設定ファイルが UTF-8 ではありません。"));

        // Escapes backslash before quote so the quote's added backslash is not doubled: `a"b`
        // becomes `a\"b` inside a basic string.
        QString escaped = effort;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        const QString newLine = EffortKey + QStringLiteral(" = \"") + escaped + u'"';
        // The replaced span excludes the line break, so an existing CRLF or LF stays as it was.
        if (const std::optional<TomlLine> line = effortLine(*text)) {
            text->replace(line->start, line->length, newLine);
        } else {
            // A new line goes first, before any table header, which keeps it top-level; it uses
            // CRLF when the file already contains any CRLF. An empty or missing file becomes just
            // this line and a line break.
            const QString lineEnd = text->contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n")
                                                                           : QStringLiteral("\n");
            const qsizetype at = text->startsWith(QChar(0xFEFF)) ? 1 : 0;
            text->insert(at, newLine + lineEnd);
        }
        // The backup is written only after reading, decoding and editing have succeeded, so a
        // refused edit leaves both files untouched.
        writeBackup(path, *bytes, existed);
        return writeToolFile(path, text->toUtf8());
    }

    Result<void> setClaudeDefault(
        const std::optional<QString> &model, const std::optional<QString> &effort)
    {
        const QString path = claudeSettingsPath();
        const bool existed = QFileInfo::exists(path);
        const std::optional<QByteArray> bytes = readToolFile(path);
        if (!bytes)
            return Error(QStringLiteral("Claude の設定ファイルを読めませんでした。"));
        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(existed ? *bytes : QByteArray("{}"), &error);
        if (error.error != QJsonParseError::NoError)
            return Error(
                QStringLiteral("Claude の設定ファイルを解釈できません: ") + error.errorString());
        if (!doc.isObject())
            return {};
        QJsonObject settings = doc.object();
        if (model) {
            settings.insert(QStringLiteral("model"), *model);
            // Drops the model last observed for the tool's default, so resolvedModelName falls
            // back to the new setting instead of a stale report.
            Defaults::shared()->remove(observedKey(AgentKind::Claude, std::nullopt));
        }
        if (effort)
            settings.insert(QStringLiteral("effortLevel"), *effort);
        writeBackup(path, *bytes, existed);
        // The whole file is written back from the parsed object, so its original layout is not
        // kept.
        return writeToolFile(path, QJsonDocument(settings).toJson(QJsonDocument::Indented));
    }

    // --- Codex model cache ---------------------------------------------------------------------

    QList<CodexModel> readCodexCache()
    {
        const Result<QByteArray> bytes = Files::readBounded(
            Paths::home() + QStringLiteral("/.codex/models_cache.json"), MaxCacheBytes);
        if (!bytes)
            return {};
        // Accepts either an object with a "models" array or a bare array; anything else, or a
        // missing file, gives no models.
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        QJsonArray entries;
        if (doc.isObject() && doc.object().value(QStringLiteral("models")).isArray())
            entries = doc.object().value(QStringLiteral("models")).toArray();
        else if (doc.isArray())
            entries = doc.array();

        QList<CodexModel> models;
        for (const QJsonValue &value : std::as_const(entries)) {
            // An odd entry drops alone; it does not hide the others.
            if (!value.isObject())
                continue;
            const QJsonObject entry = value.toObject();
            const QJsonValue visibility = entry.value(QStringLiteral("visibility"));
            // A missing or non-string visibility keeps the entry; only a string other than "list"
            // hides it.
            if (visibility.isString() && visibility.toString() != u"list")
                continue;
            QString id;
            // The slug is preferred over the id; an entry with neither is skipped.
            if (entry.value(QStringLiteral("slug")).isString())
                id = entry.value(QStringLiteral("slug")).toString();
            else if (entry.value(QStringLiteral("id")).isString())
                id = entry.value(QStringLiteral("id")).toString();
            else
                continue;
            QJsonArray levels;
            if (entry.value(QStringLiteral("supported_reasoning_levels")).isArray())
                levels = entry.value(QStringLiteral("supported_reasoning_levels")).toArray();
            else if (entry.value(QStringLiteral("supported_reasoning_efforts")).isArray())
                levels = entry.value(QStringLiteral("supported_reasoning_efforts")).toArray();
            QStringList efforts;
            // A level may be a plain string or an object whose "effort" string is taken; other
            // forms are skipped.
            for (const QJsonValue &level : std::as_const(levels)) {
                if (level.isString())
                    efforts.append(level.toString());
                else if (level.toObject().value(QStringLiteral("effort")).isString())
                    efforts.append(level.toObject().value(QStringLiteral("effort")).toString());
            }
            const QJsonValue name = entry.value(QStringLiteral("display_name"));
            // Without a display name the id doubles as the name.
            models.append({id, name.isString() ? name.toString() : id, efforts});
        }
        return models;
    }

    // --- agy models ----------------------------------------------------------------------------

    QJsonArray parseAgyModels(const QByteArray &output)
    {
        // Output that is not valid UTF-8 becomes empty text and so yields no pairs.
        const QString text = decodeUtf8(output).value_or(QString());
        QJsonArray pairs;
        for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            // Leading tabs are indentation; the first remaining tab separates id from label, so
            // `\tm1\tFast model` gives the pair m1 and Fast model.
            while (line.startsWith(u'\t'))
                line = line.mid(1);
            const qsizetype tab = line.indexOf(u'\t');
            // A line with no tab or nothing after the tab has no label and is skipped.
            if (tab < 0 || tab + 1 >= line.size())
                continue; // one piece only
            // Further tabs belong to the label.
            pairs.append(QJsonArray{line.left(tab).toString(), line.mid(tab + 1).toString()});
        }
        return pairs;
    }

    void runAgyModels()
    {
        const std::optional<QString> agy = ShellEnvironment::find(QStringLiteral("agy"));
        if (!agy)
            return;
        QProcess process;
        process.setProgram(*agy);
        process.setArguments({QStringLiteral("models")});
        process.setProcessEnvironment(ShellEnvironment::processEnvironment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Runs in the child before exec: its own process group lets a single kill reach anything
        // it spawns, and the parent-death signal ends it with SIGTERM if this process dies first
        // on Linux.
        process.setChildProcessModifier([] {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        process.start();
        if (!process.waitForStarted())
            return;
        // This runs on a pool thread, where waiting is fine; the output and the wait are bounded
        // so a stuck tool cannot hold the thread or grow memory without end.
        QByteArray output;
        // Waits in slices of at most a second so the deadline is checked regularly; output is
        // collected as it arrives so the pipe never fills and stalls the child.
        const QDeadlineTimer deadline(AgyTimeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
            output += process.readAllStandardOutput();
            if (output.size() > MaxAgyOutputBytes)
                break;
        }
        // A timeout or oversized output kills the whole group (the negative pid) and discards
        // everything read, so a partial list is never stored.
        if (process.state() != QProcess::NotRunning) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(2000);
            return;
        }
        output += process.readAllStandardOutput();
        const QJsonArray pairs = parseAgyModels(output);
        // An empty result leaves the previously stored list in place.
        if (!pairs.isEmpty())
            Defaults::shared()->setValue(QStringLiteral("agyModels"), pairs);
    }

} // namespace

QStringList standardEfforts()
{
    return {QStringLiteral("low"),
        QStringLiteral("medium"),
        QStringLiteral("high"),
        QStringLiteral("xhigh"),
        QStringLiteral("max")};
}

QList<AgentModel> models(AgentKind agent)
{
    switch (agent) {
    case AgentKind::Claude:
        return claudeModels();
    case AgentKind::Codex: {
        // Codex rows come from the model cache; when it is empty a single row for
        // CodexDefaultModel keeps the picker from being blank.
        QList<AgentModel> rows;
        for (const CodexModel &m : codexModels())
            rows.append({m.slug, m.name});
        if (rows.isEmpty())
            rows.append({CodexDefaultModel, QStringLiteral("GPT-6-Sol")});
        return rows;
    }
    case AgentKind::Antigravity:
        // The null-id row comes first, followed by whatever `agy models` last reported, which may
        // be nothing.
        return QList<AgentModel>{{std::nullopt, DefaultModelLabel}} + antigravityModels();
    }
    return {};
}

QStringList efforts(AgentKind agent, const std::optional<QString> &model)
{
    // Only Codex models carry their own effort lists; an absent model means CodexDefaultModel, and
    // an unknown model or one with no listed efforts gets the standard five.
    if (agent != AgentKind::Codex)
        return standardEfforts();
    const QString m = model.value_or(CodexDefaultModel);
    for (const CodexModel &entry : codexModels()) {
        if (entry.slug == m)
            return entry.efforts.isEmpty() ? standardEfforts() : entry.efforts;
    }
    return standardEfforts();
}

QString resolvedModelName(AgentKind agent, const std::optional<QString> &model)
{
    // A model the agent actually reported for this choice outranks every guess below.
    const QJsonValue observed = Defaults::shared()->value(observedKey(agent, model));
    if (observed.isString())
        return pretty(observed.toString());
    switch (agent) {
    case AgentKind::Claude: {
        std::optional<QString> m = model;
        // With no chosen model the name comes from the tool's settings, and without one there the
        // default label is shown.
        if (!m) {
            const QJsonValue configured = claudeSettings().value(QStringLiteral("model"));
            if (!configured.isString())
                return DefaultModelLabel;
            m = configured.toString();
        }
        for (const AgentModel &row : claudeModels()) {
            if (row.id == m)
                return row.label;
        }
        return pretty(*m);
    }
    case AgentKind::Codex: {
        // Falls back to the raw slug when the cache does not list it.
        const QString m = model.value_or(CodexDefaultModel);
        for (const CodexModel &entry : codexModels()) {
            if (entry.slug == m)
                return entry.name;
        }
        return m;
    }
    case AgentKind::Antigravity:
        // An id missing from the stored list is shown as the id itself.
        if (!model)
            return DefaultModelLabel;
        for (const AgentModel &row : antigravityModels()) {
            if (row.id == model)
                return row.label;
        }
        return *model;
    }
    return {};
}

QString pretty(const QString &identifier)
{
    // Splits on hyphens and drops a leading "claude": `model-3-5-mini` gives "Model 3.5 Mini",
    // since consecutive number pieces are joined with dots and every other piece is capitalised.
    QStringList pieces = identifier.split(u'-', Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.first() == u"claude")
        pieces.removeFirst();
    const auto allNumeric = [](const QString &piece) {
        return std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isNumber(); });
    };
    QStringList words;
    QStringList pending;
    const auto flush = [&] {
        if (!pending.isEmpty())
            words.append(pending.join(u'.'));
        pending.clear();
    };
    for (const QString &piece : std::as_const(pieces)) {
        // Eight digits are taken as a date and omitted, so they never join a version number.
        if (piece.size() == 8 && allNumeric(piece))
            continue; // a date stamp
        // A piece like `5.1` that starts with a digit and has a dot also counts as a version part.
        if (allNumeric(piece) || (piece.front().isNumber() && piece.contains(u'.'))) {
            pending.append(piece);
            continue;
        }
        flush();
        words.append(piece.front().toUpper() + piece.mid(1));
    }
    flush();
    return words.join(u' ');
}

QString observedKey(AgentKind agent, const std::optional<QString> &model)
{
    // For example an absent model gives `observedModel.<raw agent>.default`, the key
    // setClaudeDefault clears.
    return QStringLiteral("observedModel.") + Agents::rawValue(agent) + u'.'
        + model.value_or(QStringLiteral("default"));
}

QFuture<void> refreshAntigravityModels()
{
    // The future finishes when runAgyModels returns, whether or not it stored anything.
    return QtConcurrent::run(&runAgyModels);
}

QList<AgentModel> antigravityModels()
{
    // One malformed element or non-string part throws away the whole list; pairs of any length but
    // two are just skipped.
    const QJsonValue stored = Defaults::shared()->value(QStringLiteral("agyModels"));
    if (!stored.isArray())
        return {};
    QList<AgentModel> rows;
    for (const QJsonValue &element : stored.toArray()) {
        if (!element.isArray())
            return {};
        const QJsonArray pair = element.toArray();
        for (const QJsonValue &part : pair) {
            if (!part.isString())
                return {};
        }
        if (pair.size() == 2)
            rows.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return rows;
}

QList<CodexModel> codexModels()
{
    // The first caller reads the file; every later caller gets a copy of the same list until
    // resetForTesting.
    QMutexLocker lock(&cacheMutex);
    if (!codexCache)
        codexCache = readCodexCache();
    return *codexCache;
}

void resetForTesting()
{
    QMutexLocker lock(&cacheMutex);
    // Clears under the same lock so the next codexModels call rereads the file.
    codexCache.reset();
}

QJsonObject claudeSettings()
{
    const Result<QByteArray> bytes = Files::readBounded(claudeSettingsPath(), MaxSettingsBytes);
    if (!bytes)
        return {};
    // Invalid JSON or a non-object document yields an empty object.
    return QJsonDocument::fromJson(*bytes).object();
}

std::optional<QString> defaultModelID(AgentKind agent)
{
    switch (agent) {
    case AgentKind::Claude: {
        const QJsonValue v = claudeSettings().value(QStringLiteral("model"));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    case AgentKind::Codex:
        return CodexDefaultModel;
    case AgentKind::Antigravity:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> defaultEffort(AgentKind agent)
{
    switch (agent) {
    case AgentKind::Claude: {
        const QJsonValue v = claudeSettings().value(QStringLiteral("effortLevel"));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    case AgentKind::Codex: {
        // An unreadable or non-UTF-8 config reads as empty text and so reports no effort.
        const std::optional<QByteArray> bytes = readToolFile(codexConfigPath());
        const QString text = bytes ? decodeUtf8(*bytes).value_or(QString()) : QString();
        const std::optional<TomlLine> line = effortLine(text);
        if (!line)
            return std::nullopt;
        return effortValue(QStringView(text).mid(line->start, line->length));
    }
    case AgentKind::Antigravity:
        return std::nullopt;
    }
    return std::nullopt;
}

Result<void> setDefault(
    AgentKind agent, const std::optional<QString> &model, const std::optional<QString> &effort)
{
    switch (agent) {
    case AgentKind::Claude:
        return setClaudeDefault(model, effort);
    case AgentKind::Codex:
        // Only the effort is written for Codex; a given model is ignored, and no effort means
        // nothing to do.
        if (!effort)
            return {};
        return setCodexEffort(*effort);
    // The Antigravity kind has no settings file to change, so this reports success without
    // writing.
    case AgentKind::Antigravity:
        return {};
    }
    return {};
}

} // namespace AgentCatalog
