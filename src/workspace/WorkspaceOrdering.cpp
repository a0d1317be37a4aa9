/*
 * Works out the orders in which projects and sessions are listed and stepped through. Projects are
 * sorted by the chosen project order, and local ones are then kept ahead of remote ones, which are
 * sorted by remote name. Session lists are filtered by the sidebar's star-only setting and, in
 * recent mode, limited to chats. These lists feed the navigation order, the switcher's entries and
 * columns, and cycleSession, which moves the selection forward or backward through them.
 */
#include "workspace/Workspace.h"

#include "navigation/Switcher.h"
#include "platform/Defaults.h"
#include "workspace/WorkspaceInternal.h"

#include <QCollator>

#include <algorithm>

namespace {

bool starFilter()
{
    return Defaults::shared()->boolValue(QStringLiteral("sidebar.starOnly"), false);
}

bool recentMode()
{
    // Any value other than the string recent, including a missing one, means not in recent mode.
    const QJsonValue mode = Defaults::shared()->value(QStringLiteral("sidebarMode"));
    return mode.isString() && mode.toString() == u"recent";
}

// The order a file browser sorts names in: letter case aside, runs of digits by their value.
int compareNames(const QString &a, const QString &b, const QCollator &collator)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        // Each name is split into maximal runs of all digits or all non-digits, and the runs are
        // compared pair by pair. So file2 against file10 compares file with file, then 2 with 10.
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = QStringView(a).sliced(i, endA - i);
        const QStringView runB = QStringView(b).sliced(j, endB - j);
        int order;
        if (digitA && digitB) {
            const auto value = [](QStringView run) {
                // Leading zeros are stripped but one digit is kept, so 007 equals 7 and 0 stays 0.
                // The run with fewer significant digits is then the smaller number, and runs of
                // equal length compare digit by digit.
                while (run.size() > 1 && run.front() == u'0')
                    run = run.sliced(1);
                return run;
            };
            const QStringView va = value(runA), vb = value(runB);
            order = va.size() != vb.size() ? (va.size() < vb.size() ? -1 : 1) : va.compare(vb);
        } else {
            // Text runs, and a digit run met by a text run, go to the collator, which ignores case
            // here.
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // When every compared run matched, the name with characters left over sorts later, so file
    // sorts before file1; equal names give 0.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

QDateTime activity(const Session &session)
{
    // A session that was never active counts as the distant past, so it sorts after active ones in
    // newest-first orders.
    return session.lastActive.value_or(Project::distantPast());
}

} // namespace

QList<Project> Workspace::sortedAllProjects() const
{
    QList<Project> projects = ProjectStore::shared()->projects();
    switch (DisplayPreferences::currentProjectOrder()) {
    case ProjectOrder::Manual:
        // Manual order keeps the store's order, only lifting starred projects to the front.
        std::stable_partition(
            projects.begin(), projects.end(), [](const Project &p) { return p.isStarred(); });
        break;
    case ProjectOrder::Alphabetical: {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // The stable sort keeps the store's order among names that compare equal, such as names
        // differing only in case.
        std::stable_sort(projects.begin(), projects.end(), [&](const Project &a, const Project &b) {
            return compareNames(projectName(a), projectName(b), collator) < 0;
        });
        break;
    }
    case ProjectOrder::Recent:
        // Newest activity first; ties keep the store's order.
        std::stable_sort(projects.begin(), projects.end(), [](const Project &a, const Project &b) {
            return a.lastActive() > b.lastActive();
        });
        break;
    }
    return projects;
}

QList<Project> Workspace::sortedProjects() const
{
    QList<Project> projects = sortedAllProjects();
    // Local projects keep the chosen order and come first. Remote ones follow, re-sorted by their
    // remote name after NFC normalization and compared as code points, so the chosen order only
    // breaks ties among them.
    std::stable_partition(
        projects.begin(), projects.end(), [](const Project &p) { return !p.isRemote(); });
    const auto firstRemote = std::find_if(
        projects.begin(), projects.end(), [](const Project &p) { return p.isRemote(); });
    std::stable_sort(firstRemote, projects.end(), [](const Project &a, const Project &b) {
        return a.remote->normalized(QString::NormalizationForm_C).toUcs4()
            < b.remote->normalized(QString::NormalizationForm_C).toUcs4();
    });
    return projects;
}

QList<std::pair<Project, Session>> Workspace::navigationOrder() const
{
    // The settings are read once per call so one filter holds over the whole walk.
    const bool starOnly = starFilter();
    const bool recent = recentMode();
    QList<std::pair<Project, Session>> order;
    for (const Project &project : sortedProjects()) {
        for (const Session &session : project.orderedSessions()) {
            if (starOnly && !session.isStarred())
                continue;
            if (recent && !session.isChat())
                continue;
            order.append({project, session});
        }
    }
    // In recent mode the grouping by project is dropped: all remaining chats are sorted newest
    // first, and ties keep project order.
    if (recent) {
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return activity(a.second) > activity(b.second);
        });
    }
    return order;
}

QList<Session> Workspace::switcherSessions(const Project &project) const
{
    const bool starOnly = starFilter();
    const bool recent = recentMode();
    QList<Session> sessions;
    for (const Session &session : project.orderedSessions()) {
        if ((starOnly && !session.isStarred()) || (recent && !session.isChat()))
            continue;
        sessions.append(session);
    }
    return sessions;
}

QList<Workspace::SwitchEntry> Workspace::switcherEntries(SwitcherOrder order) const
{
    QList<SwitchEntry> entries;
    for (const Project &project : sortedProjects()) {
        for (const Session &session : switcherSessions(project))
            entries.append({project.id, projectName(project), session});
    }
    // Only the Recent order re-sorts; otherwise entries stay grouped by project in sidebar order.
    if (order == SwitcherOrder::Recent) {
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return activity(a.session) > activity(b.session);
        });
    }
    return entries;
}

QList<Workspace::SwitcherColumn> Workspace::switcherColumns() const
{
    const QList<Project> projects = ProjectStore::shared()->projects();
    // The column order is the selected project first, then the projects of recently used sessions
    // in m_recentSessions order, then the rest in sidebar order. Each identifier appears once.
    QList<QUuid> ids;
    if (m_selectedProjectID)
        ids.append(*m_selectedProjectID);
    for (const QUuid &sessionID : m_recentSessions) {
        for (const Project &project : projects) {
            if (project.session(sessionID)) {
                if (!ids.contains(project.id))
                    ids.append(project.id);
                // The search stops at the first project holding the session.
                break;
            }
        }
    }
    for (const Project &project : sortedProjects()) {
        if (!ids.contains(project.id))
            ids.append(project.id);
    }
    QList<SwitcherColumn> columns;
    for (const QUuid &id : std::as_const(ids)) {
        const int i = WorkspaceModel::indexOf(projects, id);
        if (i < 0)
            continue;
        const QList<Session> sessions = switcherSessions(projects[i]);
        // A project with nothing left after filtering gets no column.
        if (!sessions.isEmpty())
            columns.append({id, projectName(projects[i]), sessions});
    }
    return columns;
}

void Workspace::cycleSession(bool forward)
{
    const SwitchOrder order = DisplayPreferences::currentSwitchOrder();
    // The Switcher order hands the key press to the shared switcher, and nothing is stepped here.
    if (order == SwitchOrder::Switcher) {
        Switcher::shared()->handle(forward, this);
        return;
    }
    QList<PaneRef> pairs;
    for (const auto &[project, session] : navigationOrder())
        pairs.append({project.id, session.id});
    if (pairs.isEmpty())
        return;
    const qsizetype n = pairs.size();
    const std::optional<QUuid> current =
        m_selectedProjectID ? state(*m_selectedProjectID).selectedSession : std::nullopt;
    const auto matching = [&](const QList<PaneRef> &list) -> qsizetype {
        if (!current)
            return -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].session == *current)
                return i;
        }
        return -1;
    };

    // The recency list holds the sessions from m_recentSessions that are in the navigation order,
    // followed by the remaining ones in navigation order.
    if (order == SwitchOrder::Recent) {
        QList<PaneRef> recency;
        for (const QUuid &id : m_recentSessions) {
            for (const PaneRef &pair : std::as_const(pairs)) {
                if (pair.session == id) {
                    if (!recency.contains(pair))
                        recency.append(pair);
                    break;
                }
            }
        }
        for (const PaneRef &pair : std::as_const(pairs)) {
            if (!m_recentSessions.contains(pair.session))
                recency.append(pair);
        }
        // When the current session is not found, c is 0, so forward goes to index 1 and backward
        // to the last entry. For m = 4 and c = 0, backward gives (0 + 3) % 4 = 3.
        const qsizetype c = std::max<qsizetype>(matching(recency), 0);
        const qsizetype m = recency.size();
        const PaneRef target = recency[forward ? (c + 1) % m : (c + m - 1) % m];
        setSelectedSession(target.project, target.session);
        setSelectedProjectID(target.project);
        markRead(target.session, target.project);
        return;
    }

    const qsizetype i = matching(pairs);
    qsizetype t;
    // Wraps at both ends: for n = 5, forward from 4 goes to 0 and backward from 0 goes to 4.
    if (i >= 0)
        t = forward ? (i + 1) % n : (i - 1 + n) % n;
    else
        t = forward ? 0 : n - 1; // no current chat: backward starts from the end
    selectSession(pairs[t].session, pairs[t].project);
}
