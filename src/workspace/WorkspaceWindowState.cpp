/*
 * Saves and restores one window's layout as a JSON record under m_stateKey in the shared Defaults.
 * That layout covers the selected project, column and tab visibility, collapsed projects, each
 * project's selected session and right-side tabs, and the left split. Saving writes tabs in order
 * and refers to the selected tab and right split by index into that saved list. Decoding is
 * all-or-nothing: any malformed field or entry discards the whole record, and restoring then does
 * nothing. Restoring checks each saved id against the current projects and sessions and drops what
 * no longer exists.
 */
#include "workspace/Workspace.h"

#include "panes/BrowserStore.h"
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "workspace/WorkspaceInternal.h"

#include <QFileInfo>

namespace {

// A saved tab: a file by its path or a browser page by its address.
struct SavedPane
{
    // True for a file tab, false for a browser page.
    bool file = true;
    // The file's local path or the page's address.
    QString text;
};

struct SavedProjectState
{
    std::optional<QUuid> selectedSession;
    QList<QUuid> split;
    QList<SavedPane> panes;
    // Index into panes, not a pane value.
    std::optional<qint64> selectedPane;
    // Indices into panes of the tabs shown side by side on the right.
    QList<qint64> rightSplit;
};

struct SavedWindowState
{
    std::optional<QUuid> selectedProject;
    bool showProjects = true;
    bool showFiles = true;
    bool showLeftColumn = true;
    bool showRightColumn = true;
    qint64 rightTab = 0;
    QList<QUuid> collapsed;
    QHash<QUuid, SavedProjectState> projects;
    // Pane references of the left split; may be empty when the record carries none.
    QList<PaneRef> leftSplit;
};

// Fails the whole list if any element is not a string or not a parseable UUID, rather than
// skipping it.
std::optional<QList<QUuid>> uuids(const QJsonArray &array)
{
    QList<QUuid> list;
    for (const QJsonValue &v : array) {
        const std::optional<QUuid> id = v.isString() ? Json::parseUuid(v.toString()) : std::nullopt;
        if (!id)
            return std::nullopt;
        list.append(*id);
    }
    return list;
}

// Accepts only numbers whose value is whole: 2 or 2.0 pass, 1.5 or a string fails the whole list.
std::optional<QList<qint64>> integers(const QJsonArray &array)
{
    QList<qint64> list;
    for (const QJsonValue &v : array) {
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())))
            return std::nullopt;
        list.append(qint64(v.toDouble()));
    }
    return list;
}

// Reads the form encodePane writes, {"file": {"_0": text}} or {"browser": {"_0": text}}; the
// payload must carry the string under "_0".
std::optional<SavedPane> decodePane(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> kind =
        Json::singleCase(object, {QStringLiteral("file"), QStringLiteral("browser")});
    if (!kind)
        return std::nullopt;
    Json::Reader payload(object.value(*kind));
    const QString text = payload.string(QStringLiteral("_0"));
    if (!payload.ok())
        return std::nullopt;
    return SavedPane{*kind == u"file", text};
}

// Every read goes through one Reader and its ok() is checked once after all of them. A missing or
// wrong required field, a bad split id or any undecodable pane rejects the project entry.
std::optional<SavedProjectState> decodeProject(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    Json::Reader r(value);
    SavedProjectState s;
    s.selectedSession = r.optUuid(QStringLiteral("selectedSession"));
    const QJsonArray split = r.array(QStringLiteral("split"));
    const QJsonArray panes = r.array(QStringLiteral("panes"));
    s.selectedPane = r.optInteger(QStringLiteral("selectedPane"));
    // rightSplit is optional because saving omits it when empty.
    const std::optional<QJsonArray> rightSplit = r.optArray(QStringLiteral("rightSplit"));
    if (!r.ok())
        return std::nullopt;
    const std::optional<QList<QUuid>> splitIDs = uuids(split);
    if (!splitIDs)
        return std::nullopt;
    s.split = *splitIDs;
    for (const QJsonValue &v : panes) {
        const std::optional<SavedPane> pane = decodePane(v);
        if (!pane)
            return std::nullopt;
        s.panes.append(*pane);
    }
    if (rightSplit) {
        const std::optional<QList<qint64>> indices = integers(*rightSplit);
        if (!indices)
            return std::nullopt;
        s.rightSplit = *indices;
    }
    return s;
}

// One bad project entry or left-split reference makes the whole record undecodable, not just that
// part.
std::optional<SavedWindowState> decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    Json::Reader r(value);
    SavedWindowState s;
    s.selectedProject = r.optUuid(QStringLiteral("selectedProject"));
    s.showProjects = r.boolean(QStringLiteral("showProjects"));
    s.showFiles = r.boolean(QStringLiteral("showFiles"));
    s.showLeftColumn = r.boolean(QStringLiteral("showLeftColumn"));
    s.showRightColumn = r.boolean(QStringLiteral("showRightColumn"));
    s.rightTab = r.integer(QStringLiteral("rightTab"));
    const QJsonArray collapsed = r.array(QStringLiteral("collapsed"));
    const QJsonObject projects = r.object(QStringLiteral("projects"));
    const std::optional<QJsonArray> leftSplit = r.optArray(QStringLiteral("leftSplit"));
    if (!r.ok())
        return std::nullopt;
    const std::optional<QList<QUuid>> collapsedIDs = uuids(collapsed);
    if (!collapsedIDs)
        return std::nullopt;
    s.collapsed = *collapsedIDs;
    // Project keys are UUID strings; a key that does not parse rejects the record.
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        const std::optional<QUuid> id = Json::parseUuid(it.key());
        const std::optional<SavedProjectState> project = decodeProject(it.value());
        if (!id || !project)
            return std::nullopt;
        s.projects.insert(*id, *project);
    }
    if (leftSplit) {
        for (const QJsonValue &v : *leftSplit) {
            const std::optional<PaneRef> ref = PaneRef::fromJson(v);
            if (!ref)
                return std::nullopt;
            s.leftSplit.append(*ref);
        }
    }
    return s;
}

QJsonObject encodePane(const SavedPane &pane)
{
    return {{pane.file ? QStringLiteral("file") : QStringLiteral("browser"),
        QJsonObject{{QStringLiteral("_0"), pane.text}}}};
}

} // namespace

void Workspace::saveWindowState()
{
    // Saving now makes any pending timed save redundant.
    m_saveTimer.stop();
    QJsonObject record;
    Json::put(record, QStringLiteral("selectedProject"), m_selectedProjectID);
    record.insert(QStringLiteral("showProjects"), m_showProjects);
    record.insert(QStringLiteral("showFiles"), m_showFiles);
    record.insert(QStringLiteral("showLeftColumn"), m_showLeftColumn);
    record.insert(QStringLiteral("showRightColumn"), m_showRightColumn);
    record.insert(QStringLiteral("rightTab"), m_rightTab);
    QJsonArray collapsed;
    for (const QUuid &id : std::as_const(m_collapsed))
        collapsed.append(Json::uuidString(id));
    record.insert(QStringLiteral("collapsed"), collapsed);

    QJsonObject projects;
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        const ProjectState &state = *it;
        QJsonObject saved;
        Json::put(saved, QStringLiteral("selectedSession"), state.selectedSession);
        saved.insert(QStringLiteral("split"), QJsonArray());
        QJsonArray panes;
        QJsonArray rightSplit;
        std::optional<qint64> selected;
        // Only file tabs and browser tabs with a known address are written. Other panes are
        // skipped, so the index i counts saved panes and may differ from the pane's position in
        // state.panes.
        for (const Pane &pane : state.panes) {
            SavedPane savedPane;
            if (const QUrl *file = pane.fileUrl()) {
                savedPane = {true, file->toLocalFile()};
            } else if (const QUuid *browser = pane.browserID()) {
                const std::optional<QString> address = BrowserStore::shared()->address(*browser);
                if (!address)
                    continue;
                savedPane = {false, *address};
            } else {
                continue;
            }
            // A skipped pane shifts later indices: with panes [file, unsaved, browser], the
            // browser is saved as index 1.
            const qint64 i = panes.size();
            panes.append(encodePane(savedPane));
            if (state.selectedPane == pane)
                selected = i;
            if (state.rightSplit.contains(pane))
                rightSplit.append(i);
        }
        saved.insert(QStringLiteral("panes"), panes);
        Json::put(saved, QStringLiteral("selectedPane"), selected);
        if (!rightSplit.isEmpty())
            saved.insert(QStringLiteral("rightSplit"), rightSplit);
        projects.insert(Json::uuidString(it.key()), saved);
    }
    record.insert(QStringLiteral("projects"), projects);

    QJsonArray leftSplit;
    for (const PaneRef &ref : std::as_const(m_leftSplit))
        leftSplit.append(ref.toJson());
    record.insert(QStringLiteral("leftSplit"), leftSplit);

    Defaults::shared()->setValue(m_stateKey, record);
    emit windowStateSaved();
}

// Restores the record from Defaults; an absent or malformed record leaves the window as it is. Ids
// that no longer name an existing project, or a session that is gone or archived, are ignored
// rather than restored.
void Workspace::restoreWindowState()
{
    const std::optional<SavedWindowState> saved = decode(Defaults::shared()->value(m_stateKey));
    if (!saved)
        return;
    const QList<Project> projects = ProjectStore::shared()->projects();
    const auto exists = [&](const QUuid &id) { return WorkspaceModel::indexOf(projects, id) >= 0; };

    if (saved->selectedProject && exists(*saved->selectedProject))
        setSelectedProjectID(saved->selectedProject);
    setShowProjects(saved->showProjects);
    setShowFiles(saved->showFiles);
    setShowRightColumn(saved->showRightColumn);
    // One of the two main columns always stays on screen.
    setShowLeftColumn(saved->showLeftColumn || !saved->showRightColumn);
    // A tab number from a newer or damaged record must still name a panel.
    setRightTab(int(std::clamp<qint64>(saved->rightTab, 0, RightTabCount - 1)));

    QSet<QUuid> collapsed;
    for (const QUuid &id : saved->collapsed) {
        if (exists(id))
            collapsed.insert(id);
    }
    setCollapsed(collapsed);

    for (const Project &project : projects) {
        const auto entry = saved->projects.constFind(project.id);
        if (entry == saved->projects.cend())
            continue;
        // Starts from the window's current state for the project and overwrites only its session
        // selection, panes and right split.
        ProjectState state = this->state(project.id);
        if (entry->selectedSession) {
            const Session *session = project.session(*entry->selectedSession);
            if (session && !session->isArchived())
                state.selectedSession = entry->selectedSession;
        }
        QList<Pane> panes;
        QList<Pane> rightSplit;
        std::optional<Pane> selected;
        // Only tabs that were selected or in the right split are rebuilt; other saved tabs are
        // dropped.
        for (qsizetype i = 0; i < entry->panes.size(); ++i) {
            const bool isSelected = entry->selectedPane == i;
            const bool inSplit = entry->rightSplit.contains(i);
            if (!isSelected && !inSplit)
                continue;
            const SavedPane &savedPane = entry->panes[i];
            std::optional<Pane> pane;
            if (savedPane.file) {
                // Only a regular file, named by its whole path, can come back as a file tab: a
                // relative path would name whatever lies below the current folder.
                const QFileInfo info(savedPane.text);
                if (info.isAbsolute() && info.isFile())
                    pane = Pane::file(QUrl::fromLocalFile(savedPane.text));
            } else {
                // Browser tabs come back under a fresh id and load their saved address again.
                const QUuid id = QUuid::createUuid();
                BrowserStore::shared()->model(id)->go(savedPane.text);
                pane = Pane::browser(id);
            }
            if (!pane)
                continue;
            panes.append(*pane);
            if (isSelected)
                selected = pane;
            if (inSplit)
                rightSplit.append(*pane);
        }
        state.panes = panes;
        // When the selected tab could not be rebuilt, the last rebuilt tab is selected instead.
        state.selectedPane =
            selected ? selected : (panes.isEmpty() ? std::nullopt : std::optional(panes.last()));
        // A right split needs at least two tabs; one survivor is not kept as a split.
        state.rightSplit = rightSplit.size() >= 2 ? rightSplit : QList<Pane>();
        setState(project.id, state);
    }

    // The saved left split wins. If it is empty, the selected project's own split list is used
    // when it names at least two sessions.
    QList<PaneRef> split = saved->leftSplit;
    if (split.isEmpty() && m_selectedProjectID) {
        const auto entry = saved->projects.constFind(*m_selectedProjectID);
        if (entry != saved->projects.cend() && entry->split.size() >= 2) {
            for (const QUuid &session : entry->split)
                split.append({*m_selectedProjectID, session});
        }
    }
    // The split is set, read back through leftPanes(), and kept only when at least two panes
    // remain; otherwise it is cleared.
    setLeftSplit(split);
    const QList<PaneRef> live = leftPanes();
    setLeftSplit(live.size() >= 2 ? live : QList<PaneRef>());
}
