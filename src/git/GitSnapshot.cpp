#include "git/GitSnapshot.h"

#include "agents/process/ShellEnvironment.h"
#include "git/GitCommand.h"
#include "git/GitProcess.h"
#include "platform/Files.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUtf8StringView>
#include <QUuid>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace {

// The editor shows the file anyway; past this the gutter is not worth reading it twice.
constexpr qint64 MaxMarkedFileBytes = 64 * 1024 * 1024;

std::optional<QString> decodeUtf8(const std::optional<QByteArray> &bytes)
{
    if (!bytes || !QUtf8StringView(*bytes).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

// Exists without following a final symlink (a dangling link still occupies the name).
bool occupied(const QFileInfo &info)
{
    return info.isSymLink() || info.exists();
}

bool inside(const QString &canonical, const QString &root)
{
    return canonical == root || canonical.startsWith(root + u'/');
}

struct Location
{
    QString relative; // cleaned, as git names it in a tree
    QString absolute; // below the canonical folder
};

// Paths can arrive from a paired device: accept only one that stays below the folder after
// resolving "..", absolute forms and symlinked parent folders. A final symlink is never
// followed by the callers, so it cannot lead out either.
Result<Location> confine(const QString &folder, const QString &path)
{
    const QString refused =
        QStringLiteral("「%1」はプロジェクトフォルダの中のファイルではありません").arg(path);
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0)))
        return Error(refused);
    const QString relative = QDir::cleanPath(path);
    if (relative == u"." || relative == u".." || relative.startsWith(QStringLiteral("../"))
        || relative.startsWith(u'/'))
        return Error(refused);
    // The repository itself is no file of the tree: "restoring" it would trash its history.
    for (const QString &component : relative.split(u'/')) {
        if (component.compare(QStringLiteral(".git"), Qt::CaseInsensitive) == 0)
            return Error(refused);
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return Error(QStringLiteral("フォルダ「%1」が見つかりません").arg(folder));
    const QString absolute = root + u'/' + relative;

    QString ancestor = QFileInfo(absolute).path();
    // A dangling link counts as present, and its empty canonical path as outside.
    while (ancestor.size() > root.size() && !occupied(QFileInfo(ancestor)))
        ancestor = QFileInfo(ancestor).path();
    if (!inside(QFileInfo(ancestor).canonicalFilePath(), root))
        return Error(refused);
    return Location{relative, absolute};
}

struct TreeEntry
{
    QString mode;
    QString type;
    QString object;
};

// The entry at exactly `path` in the tree; nothing inside when the tree lacks it, an error when
// git cannot read the tree (a pruned or unknown id must not look like a missing file).
Result<std::optional<TreeEntry>> treeEntry(
    const QString &tree, const QString &path, const QString &folder)
{
    const auto listing = decodeUtf8(GitSnapshot::gitData({QStringLiteral("--literal-pathspecs"),
                                                             QStringLiteral("ls-tree"),
                                                             QStringLiteral("--full-tree"),
                                                             QStringLiteral("-z"),
                                                             tree,
                                                             QStringLiteral("--"),
                                                             path},
        folder));
    if (!listing)
        return Error(QStringLiteral("git で変更前の内容を読めませんでした"));
    for (const QString &line : listing->split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0 || line.mid(tab + 1) != path)
            continue;
        const QStringList meta = line.left(tab).split(u' ', Qt::SkipEmptyParts);
        if (meta.size() == 3)
            return std::optional<TreeEntry>(TreeEntry{meta[0], meta[1], meta[2]});
    }
    return std::optional<TreeEntry>();
}

Result<void> moveAwayCreated(const QString &location)
{
    const QFileInfo info(location);
    if (info.isSymLink()) {
        // A link holds no data of its own, and the Trash would follow a dangling one.
        if (!QFile::remove(location))
            return Error(QStringLiteral("「%1」を削除できませんでした").arg(location));
        return {};
    }
    if (!info.exists())
        return {};
    // The Trash lives in the data folder, which the move does not create when it is missing.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QFile file(location);
    if (!file.moveToTrash())
        return Error(QStringLiteral("「%1」をゴミ箱に移動できませんでした: %2")
                         .arg(location, file.errorString()));
    return {};
}

Result<void> clearSymlink(const QString &location)
{
    // Never write through a link: the link itself is what the tree replaces.
    if (QFileInfo(location).isSymLink() && !QFile::remove(location))
        return Error(QStringLiteral("「%1」を置き換えられませんでした").arg(location));
    return {};
}

Result<void> writeEntry(const Location &location, const TreeEntry &entry, const QString &folder)
{
    if (entry.type != u"blob")
        return Error(
            QStringLiteral("「%1」はファイルではないため元に戻せません").arg(location.relative));
    const auto bytes = GitSnapshot::gitData(
        {QStringLiteral("cat-file"), QStringLiteral("blob"), entry.object}, folder);
    if (!bytes)
        return Error(QStringLiteral("git で変更前の内容を読めませんでした"));
    const QString parent = QFileInfo(location.absolute).path();
    if (!QDir().mkpath(parent))
        return Error(QStringLiteral("フォルダ「%1」を作成できませんでした").arg(parent));
    if (auto cleared = clearSymlink(location.absolute); !cleared)
        return cleared;

    if (entry.mode == u"120000") {
        if (occupied(QFileInfo(location.absolute)) && !QFile::remove(location.absolute))
            return Error(QStringLiteral("「%1」を置き換えられませんでした").arg(location.absolute));
        if (::symlink(bytes->constData(), QFile::encodeName(location.absolute).constData()) != 0)
            return Error(QStringLiteral("「%1」を作成できませんでした: %2")
                             .arg(location.absolute, qt_error_string(errno)));
        return {};
    }

    if (auto written = Files::writeAtomically(location.absolute, *bytes, Files::Access::Shared);
        !written)
        return written;
    QFile::Permissions permissions = QFile::permissions(location.absolute);
    const QFile::Permissions exec =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (entry.mode == u"100755") {
        if (permissions & QFile::ReadOwner)
            permissions |= QFile::ExeOwner | QFile::ExeUser;
        if (permissions & QFile::ReadGroup)
            permissions |= QFile::ExeGroup;
        if (permissions & QFile::ReadOther)
            permissions |= QFile::ExeOther;
    } else {
        permissions &= ~exec;
    }
    QFile::setPermissions(location.absolute, permissions);
    return {};
}

// At most `maxSplits` splits, then empty parts dropped.
QStringList splitLimited(const QString &text, QChar separator, int maxSplits)
{
    QStringList parts;
    qsizetype start = 0;
    for (int i = 0; i < maxSplits; ++i) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        parts.append(text.mid(start, at - start));
        start = at + 1;
    }
    parts.append(text.mid(start));
    parts.removeAll(QString());
    return parts;
}

qint64 countOrZero(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// The git folder named by ".git" directly in a working tree's top, read without starting git
// (a folder, or a file "gitdir: <path>" in a linked worktree); git answers anything else.
std::optional<QString> gitFolderOf(const QString &folder)
{
    const QString dotGit = folder + QStringLiteral("/.git");
    const QFileInfo info(dotGit);
    if (info.isDir())
        return dotGit;
    if (info.isFile()) {
        const auto bytes = Files::readBounded(dotGit, 4096);
        const QByteArray prefix("gitdir: ");
        if (bytes && bytes->startsWith(prefix)) {
            const QString target = QFile::decodeName(bytes->mid(prefix.size()).trimmed());
            const QString resolved = QDir(folder).absoluteFilePath(target);
            if (QFileInfo(resolved).isDir())
                return resolved;
        }
    }
    return GitSnapshot::gitDirectory(folder);
}

} // namespace

std::optional<QByteArray> GitSnapshot::gitData(
    const QStringList &arguments, const QString &folder, const QMap<QString, QString> &environment)
{
    QMap<QString, QString> childEnvironment = ShellEnvironment::values();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());
    childEnvironment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    GitProcess::Outcome outcome =
        GitProcess::run(arguments, folder, childEnvironment, GitProcess::Stderr::Discard);
    if (!outcome.started || outcome.exitStatus != 0)
        return std::nullopt;
    return std::move(outcome.output);
}

std::optional<QString> GitSnapshot::gitDirectory(const QString &folder)
{
    const auto text =
        decodeUtf8(gitData({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, folder));
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.startsWith(u'/'))
        return trimmed;
    return folder + u'/' + trimmed;
}

std::optional<QString> GitSnapshot::snapshot(const QString &folder)
{
    if (!occupied(QFileInfo(folder + QStringLiteral("/.git"))))
        return std::nullopt;

    const QString index = QDir::tempPath() + QStringLiteral("/vorezara-index-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeIndex{index};

    // Starting from the real index lets git skip every file whose recorded state still
    // matches; without it every file is read again. A failed copy only costs that time.
    if (const auto gitDir = gitFolderOf(folder)) {
        std::error_code ignored;
        std::filesystem::copy_file(
            QFile::encodeName(*gitDir + QStringLiteral("/index")).toStdString(),
            QFile::encodeName(index).toStdString(),
            ignored);
    }

    const QMap<QString, QString> environment{{QStringLiteral("GIT_INDEX_FILE"), index}};
    if (!decodeUtf8(gitData({QStringLiteral("add"),
                                QStringLiteral("-A"),
                                QStringLiteral("--"),
                                QStringLiteral(".")},
            folder,
            environment)))
        return std::nullopt;
    const auto tree = decodeUtf8(gitData({QStringLiteral("write-tree")}, folder, environment));
    if (!tree || tree->trimmed().isEmpty())
        return std::nullopt;
    return tree->trimmed();
}

QList<GitSnapshot::Change> GitSnapshot::changes(
    const QString &from, const QString &to, const QString &folder)
{
    if (from == to)
        return {};
    // Every diff here passes --no-ext-diff and --no-textconv: a repository's own config (which an
    // agent may have written) must not make us run programs it names.
    // One whole-tree query: the raw records (status letter and path) come first, then the
    // line counts. A second query would cost another git start for the same tree walk.
    const auto text = decodeUtf8(gitData({QStringLiteral("diff"),
                                             QStringLiteral("--no-ext-diff"),
                                             QStringLiteral("--no-textconv"),
                                             QStringLiteral("--raw"),
                                             QStringLiteral("--numstat"),
                                             QStringLiteral("--no-renames"),
                                             QStringLiteral("-z"),
                                             from,
                                             to},
        folder));
    if (!text)
        return {};
    const QStringList pieces = text->split(QChar(0));

    QHash<QString, Change::Kind> kinds;
    qsizetype i = 0;
    for (; i + 1 < pieces.size() && pieces[i].startsWith(u':'); i += 2) {
        const QString status = pieces[i].section(u' ', -1);
        const Change::Kind kind = status == u"A" ? Change::Kind::Added
            : status == u"D"                     ? Change::Kind::Deleted
                                                 : Change::Kind::Modified;
        kinds.insert(pieces[i + 1], kind);
    }

    QList<Change> result;
    for (; i < pieces.size(); ++i) {
        const QStringList parts = splitLimited(pieces[i], u'\t', 2);
        if (parts.size() != 3)
            continue;
        result.append({parts[2],
            kinds.value(parts[2], Change::Kind::Modified),
            countOrZero(parts[0]),
            countOrZero(parts[1])});
    }

    // The C locale compares code points and ignores numeric mode; a file manager still sorts
    // names naturally there, so fall back to a real language's rules.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(), [&collator](const Change &a, const Change &b) {
        return collator.compare(a.path, b.path) < 0;
    });
    return result;
}

Result<void> GitSnapshot::restore(const QString &path, const QString &tree, const QString &folder)
{
    const auto location = confine(folder, path);
    if (!location)
        return Error(location.error());
    const auto entry = treeEntry(tree, location->relative, folder);
    if (!entry)
        return Error(entry.error());
    if (!entry->has_value())
        return moveAwayCreated(location->absolute);
    return writeEntry(*location, **entry, folder);
}

QString GitSnapshot::diff(const QString &before,
    const std::optional<QString> &after,
    const QString &path,
    const QString &folder)
{
    QStringList arguments{QStringLiteral("diff"),
        QStringLiteral("--no-ext-diff"),
        QStringLiteral("--no-textconv"),
        QStringLiteral("--no-color"),
        QStringLiteral("--no-renames"),
        QStringLiteral("-U3"),
        before};
    if (after)
        arguments << *after;
    arguments << QStringLiteral("--") << path;
    const QString text = decodeUtf8(gitData(arguments, folder)).value_or(QString());
    if (after || !text.isEmpty())
        return text;

    // Showing the file whole must not become a way to read files outside the project.
    if (!confine(folder, path))
        return {};
    return GitCommand::run({QStringLiteral("diff"),
                               QStringLiteral("--no-ext-diff"),
                               QStringLiteral("--no-textconv"),
                               QStringLiteral("--no-color"),
                               QStringLiteral("--no-index"),
                               QStringLiteral("--"),
                               QStringLiteral("/dev/null"),
                               path},
        folder)
        .output;
}

QMap<int, GitSnapshot::LineMark> GitSnapshot::lineMarks(
    const QString &filePath, const QString &root)
{
    if (!occupied(QFileInfo(root + QStringLiteral("/.git"))))
        return {};
    const QString file = QDir::cleanPath(filePath);
    const QString prefix = QDir::cleanPath(root) + u'/';
    if (!file.startsWith(prefix))
        return {};
    const QString relative = file.mid(prefix.size());

    const auto diffText = decodeUtf8(gitData({QStringLiteral("diff"),
                                                 QStringLiteral("--no-ext-diff"),
                                                 QStringLiteral("--no-textconv"),
                                                 QStringLiteral("--no-color"),
                                                 QStringLiteral("-U0"),
                                                 QStringLiteral("HEAD"),
                                                 QStringLiteral("--"),
                                                 relative},
        root));
    if (diffText && !diffText->isEmpty())
        return lineMarksFromDiff(*diffText);
    if (decodeUtf8(gitData({QStringLiteral("ls-files"),
                               QStringLiteral("--error-unmatch"),
                               QStringLiteral("--"),
                               relative},
            root)))
        return {};
    if (gitData(
            {QStringLiteral("check-ignore"), QStringLiteral("-q"), QStringLiteral("--"), relative},
            root))
        return {};

    const auto bytes = Files::readBounded(file, MaxMarkedFileBytes);
    if (!bytes || !QUtf8StringView(*bytes).isValidUtf8())
        return {};
    const int lines = int(bytes->count('\n')) + 1;
    QMap<int, LineMark> marks;
    for (int line = 1; line <= lines; ++line)
        marks.insert(line, LineMark::Added);
    return marks;
}

QMap<int, GitSnapshot::LineMark> GitSnapshot::lineMarksFromDiff(const QString &diffText)
{
    QMap<int, LineMark> marks;
    for (const QString &line : diffText.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("@@")))
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QStringList oldRange = fields[1].mid(1).split(u',', Qt::SkipEmptyParts);
        bool ok = false;
        const bool removedNothing = oldRange.size() > 1 && oldRange[1].toInt(&ok, 10) == 0 && ok;
        const LineMark mark = removedNothing ? LineMark::Added : LineMark::Modified;

        const QStringList newRange = fields[2].mid(1).split(u',', Qt::SkipEmptyParts);
        const int start = newRange.isEmpty() ? 0 : newRange[0].toInt(&ok, 10);
        int count = 1;
        if (newRange.size() > 1) {
            const int parsed = newRange[1].toInt(&ok, 10);
            if (ok)
                count = parsed;
        }
        if (count == 0) {
            if (!marks.contains(start + 1))
                marks.insert(start + 1, LineMark::Deleted);
            continue;
        }
        for (int n = start; n < start + count; ++n)
            marks.insert(n, mark);
    }
    return marks;
}
