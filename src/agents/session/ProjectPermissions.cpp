#include "agents/session/ProjectPermissions.h"

#include "agents/session/SafeCommand.h"
#include "platform/Defaults.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The one tool whose detail is a command line, matched segment by segment.
bool isShell(const QString &tool)
{
    return tool == u"Bash";
}

} // namespace

ProjectPermissions::ProjectPermissions(QString folder)
    : m_folder(std::move(folder))
{
}

QString ProjectPermissions::key() const
{
    return u"allow:"_s + m_folder;
}

QStringList ProjectPermissions::rules() const
{
    const QJsonValue value = Defaults::shared()->value(key());
    if (!value.isArray())
        return {};
    QStringList list;
    for (const QJsonValue &rule : value.toArray()) {
        if (!rule.isString())
            return {};
        list.append(rule.toString());
    }
    return list;
}

bool ProjectPermissions::allows(const QString &tool, const QString &detail) const
{
    const QStringList list = rules();
    if (list.contains(tool))
        return true;
    if (!isShell(tool))
        return !detail.isEmpty() && list.contains(tool + u':' + detail);
    const QStringList parts = SafeCommand::segments(detail);
    if (parts.isEmpty())
        return false;
    for (const QString &segment : parts) {
        // Matched on the word the segment really runs: a rule for "cat" does not cover
        // "LD_PRELOAD=x.so cat".
        const std::optional<QString> word = SafeCommand::commandWord(segment);
        if (!word || !list.contains(tool + u':' + *word))
            return false;
    }
    return !SafeCommand::hasRiskySyntax(detail);
}

void ProjectPermissions::add(const QString &rule) const
{
    QStringList list = rules();
    if (!list.contains(rule))
        list.append(rule);
    Defaults::shared()->setValue(key(), QJsonArray::fromStringList(list));
}

void ProjectPermissions::clear() const
{
    Defaults::shared()->remove(key());
}

QString ProjectPermissions::label(const QString &rule)
{
    const qsizetype colon = rule.indexOf(u':');
    QStringList pieces;
    if (colon < 0)
        pieces = {rule};
    else
        pieces = {rule.left(colon), rule.mid(colon + 1)};
    pieces.removeAll(QString());
    if (pieces.size() == 2)
        return pieces.at(1) + u" で始まるコマンド"_s;
    return rule + u" をすべて"_s;
}

std::optional<QString> ProjectPermissions::alwaysRule(const QString &tool, const QString &detail)
{
    if (detail.trimmed().isEmpty())
        return tool;
    if (!isShell(tool))
        return tool + u':' + detail;
    // A command made only of assignments ("A=1") names no word; allowing the whole tool for
    // it would allow every command.
    const std::optional<QString> word = SafeCommand::firstWord(detail);
    if (!word)
        return std::nullopt;
    return tool + u':' + *word;
}
