#pragma once

#include "github/IssueTarget.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

// What a diff tab compares: a file between the git tree `before` and `after` (absent: the
// file on disk now), with git run in `root`.
struct DiffTarget
{
    QString root;
    QString path;
    QString before;
    std::optional<QString> after;

    bool operator==(const DiffTarget &) const = default;
};

size_t qHash(const DiffTarget &target, size_t seed = 0);

// One tab of the right column. Two panes are equal when their case and whole payload are;
// `id()` is the coarser text that views tell tabs apart by.
class Pane
{
public:
    enum class Kind { File, Browser, Diff, Issue };

    static Pane file(const QUrl &url) { return Pane(url); }
    static Pane browser(const QUuid &tab) { return Pane(tab); }
    static Pane diff(const DiffTarget &target) { return Pane(target); }
    static Pane issue(const IssueTarget &target) { return Pane(target); }

    Kind kind() const { return Kind(m_payload.index()); }
    const QUrl *fileUrl() const { return std::get_if<QUrl>(&m_payload); }
    const QUuid *browserID() const { return std::get_if<QUuid>(&m_payload); }
    const DiffTarget *diffTarget() const { return std::get_if<DiffTarget>(&m_payload); }
    const IssueTarget *issueTarget() const { return std::get_if<IssueTarget>(&m_payload); }

    // "file:<path>", "browser:<UUID>", "diff:<before>:<path>", "issue:[<repo>#]<number>".
    QString id() const;

    bool operator==(const Pane &) const = default;

private:
    using Payload = std::variant<QUrl, QUuid, DiffTarget, IssueTarget>;
    template <typename T>
    explicit Pane(const T &payload)
        : m_payload(std::in_place_type<T>, payload)
    {
    }
    Payload m_payload;

    friend size_t qHash(const Pane &pane, size_t seed);
};

size_t qHash(const Pane &pane, size_t seed = 0);
