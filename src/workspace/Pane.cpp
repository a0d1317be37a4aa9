/*
 * Gives a tab its text identity and provides the hashes that let panes and diff targets act as
 * hash keys. Each hash feeds fields through ModelHash in a fixed order, and a pane's hash combines
 * its kind with the hash of whichever payload it holds.
 */
#include "workspace/Pane.h"

#include "platform/Json.h"
#include "workspace/ModelHash.h"

size_t qHash(const DiffTarget &t, size_t seed)
{
    ModelHash h(seed);
    h.add(t.root);
    h.add(t.path);
    h.add(t.before);
    h.add(t.after);
    return h.value();
}

QString Pane::id() const
{
    switch (kind()) {
    case Kind::File:
        return QStringLiteral("file:") + fileUrl()->path();
    case Kind::Browser:
        return QStringLiteral("browser:") + Json::uuidString(*browserID());
    case Kind::Diff:
        // Only before and path go in, so two diffs that differ in root or after share an id while
        // still comparing unequal.
        return QStringLiteral("diff:") + diffTarget()->before + u':' + diffTarget()->path;
    case Kind::Issue: {
        const IssueTarget *t = issueTarget();
        QString text = QStringLiteral("issue:");
        if (t->repo)
            text += *t->repo + u'#';
        return text + QString::number(t->number);
    }
    }
    return {};
}

size_t qHash(const Pane &pane, size_t seed)
{
    ModelHash h(seed);
    h.add(int(pane.kind()));
    std::visit([&h](const auto &payload) { h.add(qHash(payload)); }, pane.m_payload);
    return h.value();
}
