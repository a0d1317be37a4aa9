/*
 * Builds the default ContentNeighbours, a set of factory callbacks that create the views around a
 * project's content. The project and chat lists are QListWidgets filled from the Workspace,
 * rebuilt on every Workspace::changed, and they write the chosen row back to the workspace. The
 * other panels are empty named widgets. The sheets show a close button that runs the callback they
 * are given. shared() builds this set once and then returns the same mutable instance.
 */
#include "app/ContentNeighbours.h"

#include "app/KYButton.h"
#include "app/KYLabel.h"
#include "app/LaunchOptions.h"
#include "app/VOVezozDesign.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QVBoxLayout>

// Stand-ins for views whose subsystems come later. They show what the stores hold and nothing
// more: the project list and the chats of a project as plain lists, empty panels elsewhere.
namespace {

// Only the leading edge gets an inset; the stretch leaves the panel empty.
QWidget *emptyPanel(const QString &name, int leadingInset = 0)
{
    auto *panel = new QWidget;
    panel->setObjectName(name);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(leadingInset, 0, 0, 0);
    layout->addStretch();
    return panel;
}

QListWidget *plainList(QWidget *parent)
{
    // No frame and no filled background, so the list shows the ground of the view it sits in.
    auto *list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return list;
}

QWidget *projectList(Workspace &workspace)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("projectSidebar"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 10, 8, 8);
    auto *list = plainList(panel);
    layout->addWidget(list);
    // Captures the workspace by pointer. The connection below uses the list as its context, so it
    // ends when the list is destroyed.
    auto fill = [list, ws = &workspace] {
        // Blocking signals keeps clear() and setCurrentItem from emitting currentItemChanged,
        // which would write a selection back to the workspace while the list is being rebuilt.
        const QSignalBlocker blocker(list);
        list->clear();
        for (const Project &project : ws->sortedProjects()) {
            auto *item = new QListWidgetItem(Workspace::projectName(project), list);
            item->setData(Qt::UserRole, project.id);
            item->setToolTip(project.path);
            if (ws->selectedProjectID() == project.id)
                list->setCurrentItem(item);
        }
    };
    fill();
    QObject::connect(&workspace, &Workspace::changed, list, fill);
    QObject::connect(
        list, &QListWidget::currentItemChanged, list, [ws = &workspace](QListWidgetItem *item) {
            // A null item, meaning no current row, leaves the workspace's selection unchanged.
            if (item)
                ws->setSelectedProjectID(item->data(Qt::UserRole).toUuid());
        });
    return panel;
}

QWidget *chatList(Workspace &workspace, const Project &project, int leadingInset)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("leftColumn"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8 + leadingInset, 10, 8, 8);
    auto *list = plainList(panel);
    layout->addWidget(list);
    // The id is copied because the Project reference need not outlive this call, while the lambdas
    // run later.
    const QUuid projectID = project.id;
    auto fill = [list, ws = &workspace, projectID] {
        const QSignalBlocker blocker(list);
        list->clear();
        const QList<Project> projects = ws->sortedProjects();
        // Looks for the project by id in the sorted list; if it is gone, the list stays empty.
        for (const Project &p : projects) {
            if (p.id != projectID)
                continue;
            for (const Session &session : p.orderedSessions()) {
                auto *item = new QListWidgetItem(session.title, list);
                item->setData(Qt::UserRole, session.id);
                // Marks the row of the session the workspace has selected for this project.
                if (ws->state(projectID).selectedSession == session.id)
                    list->setCurrentItem(item);
            }
        }
    };
    fill();
    QObject::connect(&workspace, &Workspace::changed, list, fill);
    QObject::connect(list,
        &QListWidget::currentItemChanged,
        list,
        [ws = &workspace, projectID](QListWidgetItem *item) {
            if (item)
                ws->selectSession(item->data(Qt::UserRole).toUuid(), projectID);
        });
    return panel;
}

QWidget *sheetStandIn(const QString &name, std::function<void()> close)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(name);
    sheet->setMinimumSize(420, 160);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch();
    auto *button = new KYButton(QStringLiteral("閉じる"), false, sheet);
    // The close callback moves into the button's lambda, and the sheet is the connection's
    // context, so the callback lives exactly as long as the sheet.
    QObject::connect(button, &KYButton::clicked, sheet, [close = std::move(close)] { close(); });
    layout->addWidget(button, 0, Qt::AlignRight);
    return sheet;
}

ContentNeighbours makeDefaults()
{
    ContentNeighbours n;
    n.projectSidebar = projectList;
    n.leftColumn = chatList;
    n.rightColumn = [](Workspace &, const Project &) {
        return emptyPanel(QStringLiteral("rightColumn"));
    };
    n.fileSidebar = [](Workspace &, const Project &) {
        return emptyPanel(QStringLiteral("fileSidebar"));
    };
    n.quickOpenPanel = [](Workspace &, const Project &) {
        auto *panel = emptyPanel(QStringLiteral("quickOpenPanel"));
        // A fixed 560 by 320 size, unlike the other panels, which take whatever space they are
        // given.
        panel->setFixedSize(560, 320);
        return panel;
    };
    n.restoreChats = [](Workspace &, std::function<void()> close) {
        return sheetStandIn(QStringLiteral("restoreChats"), std::move(close));
    };
    n.setupWizard = [](Workspace &, std::function<void()> close) {
        return sheetStandIn(QStringLiteral("setupWizard"), std::move(close));
    };
    n.remoteSettings = [](Workspace &, std::function<void()> close) {
        return sheetStandIn(QStringLiteral("remoteSettings"), std::move(close));
    };
    // Opening a project needs only the folder panel the workspace already offers.
    n.openProject = [](Workspace &workspace, std::function<void()> close) {
        // `close` is copied here rather than moved, because the second button below also needs it.
        auto *sheet = sheetStandIn(QStringLiteral("openProject"), close);
        auto *choose = new KYButton(QStringLiteral("プロジェクトを開く…"), true, sheet);
        QObject::connect(choose, &KYButton::clicked, sheet, [ws = &workspace, close] {
            // The sheet is closed before the workspace's folder panel opens.
            close();
            ws->addProjectWithPanel();
        });
        // The cast relies on sheetStandIn building a QVBoxLayout; index 0 puts the button above
        // the stretch and the close button.
        static_cast<QVBoxLayout *>(sheet->layout())->insertWidget(0, choose, 0, Qt::AlignLeft);
        return sheet;
    };
    // No consent gate yet: nothing that needs consent runs, so it counts as given.
    n.consentAccepted = [] { return true; };
    n.acceptConsent = [] {};
    // Here the sheet's button runs `start` instead of closing.
    n.onboarding = [](std::function<void()> start) {
        return sheetStandIn(QStringLiteral("onboarding"), std::move(start));
    };
    n.openFromArguments = [](Workspace &workspace) {
        // Passes the process's whole argument list, with the program itself at index 0.
        LaunchOptions::apply(workspace, QCoreApplication::arguments());
    };
    return n;
}

} // namespace

ContentNeighbours &ContentNeighbours::shared()
{
    // Built on the first call; every caller gets a reference to this one instance and can replace
    // individual factories in it.
    static ContentNeighbours instance = makeDefaults();
    return instance;
}
