#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The allow rules of one project folder, shared by every chat of that folder and stored in the
// user-defaults store under "allow:" + the folder path. A rule is a bare tool name (every use
// of the tool) or "Tool:word" (a command whose every segment runs that word).
class ProjectPermissions
{
public:
    explicit ProjectPermissions(QString folder);

    QString key() const;
    // In the order they were added; an absent or unreadable value is the empty list.
    QStringList rules() const;
    bool allows(const QString &tool, const QString &detail) const;
    // Appends the rule unless it is there already.
    void add(const QString &rule) const;
    // Forgets every rule of the folder.
    void clear() const;

    // The display text of one rule: "git で始まるコマンド", "Edit をすべて".
    static QString label(const QString &rule);
    // The rule an "always" answer adds for a request: for the shell, the command's first word;
    // for any other tool, whose detail is a path, address or query rather than a command, the
    // whole detail (a file path with a blank must not become a prefix that reaches other
    // files); the bare tool for an empty detail. Nothing when the command names no word.
    static std::optional<QString> alwaysRule(const QString &tool, const QString &detail);

private:
    QString m_folder;
};
