/*
 * Exercises ContentView, the window content built over a Workspace, by changing workspace flags or
 * clicking its parts and reading back column visibility, widths, focus, the presented sheet and
 * status bar text. The Content fixture extends AppHome, keeps a copy of the shared
 * ContentNeighbours hooks for the length of each test, and pre-stores a text size and the
 * setup-done flag so first-run sheets stay away unless a test removes those keys. leadingText and
 * toggle reach into the status bar's leading and trailing parts. The minimum-width table and the
 * git branch reader are checked case by case without a window.
 */
#include "AppTestKit.h"

#include "app/ColumnSplit.h"
#include "app/ContentNeighbours.h"
#include "app/ContentView.h"
#include "app/EmptyWorkspace.h"
#include "app/GitInfo.h"
#include "app/IconButton.h"
#include "app/KYStatusBar.h"
#include "app/TextScale.h"
#include "app/TextScalePicker.h"
#include "app/VOVezozDesign.h"
#include "platform/AppEvents.h"
#include "platform/Defaults.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

class Content : public AppHome
{
protected:
    void SetUp() override
    {
        AppHome::SetUp();
        // Copies the shared hooks before any test replaces them, so TearDown can put them back and
        // a lambda that captures a test's locals, as in the launch-options test, does not outlive
        // that test.
        saved = ContentNeighbours::shared();
        // The text size is chosen, so the first-run sheet stays away unless a test wants it.
        Defaults::shared()->setValue(TextScales::StoredKey, QStringLiteral("small"));
        Defaults::shared()->setValue(ContentView::SetupDoneKey, true);
    }
    // Restores the hooks before AppHome tears down, the reverse of the order SetUp used.
    void TearDown() override
    {
        ContentNeighbours::shared() = saved;
        AppHome::TearDown();
    }
    // Value copy of the shared hooks taken in SetUp; TearDown assigns it back.
    ContentNeighbours saved;
};

// Joins the text of every QLabel under the status bar's leading part with '|', in findChildren
// order, so a folder with a git branch reads as name|branch.
QString leadingText(const ContentView &view)
{
    QStringList texts;
    for (const QLabel *label : view.statusBar()->leading()->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(u'|');
}

// Looks up a trailing status bar button by object name, which these tests expect to equal the
// symbol it draws; null if no such button exists.
IconButton *toggle(const ContentView &view, const QString &symbol)
{
    return view.statusBar()->trailing()->findChild<IconButton *>(symbol);
}

} // namespace

TEST(ContentMinimumWidth, SumsTheShownPartsAtEachTextSize)
{
    // Each case feeds minimumWidthFor one set of shown flags and a text-size factor.
    struct Case
    {
        ContentView::Shown shown;
        double factor;
        int expected;
    };
    // The last flag marks a project. Without one the file list drops out, so the all-true row at
    // factor 1.0 falls from 1035 to 233 + 541 = 774, which makes 261 the file list's share.
    const Case cases[] = {
        {{true, true, true, true, true}, 1.0, 1035},
        {{true, true, true, true, true}, 1.25, 1158},
        {{false, false, false, true, true}, 1.0, 300},
        {{false, false, false, false, true}, 1.0, 300},
        // No project: the file list adds nothing even while it is asked for.
        {{true, true, true, true, false}, 1.0, 233 + 541},
        {{true, false, true, false, true}, 1.25, 291 + 300},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContentView::minimumWidthFor(c.shown, c.factor), c.expected) << c.expected;
}

TEST_F(Content, ColumnsFollowTheWorkspaceFlags)
{
    addProject(QStringLiteral("alpha"));
    Workspace ws;
    // Built after addProject so the workspace already has a selected project and builds both
    // sidebars.
    ContentView view(ws);
    view.resize(1400, 800);
    view.show();

    ASSERT_NE(view.split(), nullptr);
    EXPECT_EQ(view.split()->left(), view.leftColumn());
    EXPECT_EQ(view.split()->right(), view.rightColumn());
    EXPECT_EQ(view.projectSidebar()->width(), 232);
    EXPECT_EQ(view.fileSidebar()->width(), 260);
    EXPECT_EQ(view.leftInset(), 0);
    EXPECT_EQ(view.minimumWidth(), 1035);
    EXPECT_EQ(leadingText(view), QStringLiteral("alpha"));

    // Project list hidden: the left column moves clear of the window's corner.
    ws.setShowProjects(false);
    EXPECT_TRUE(view.projectSidebar()->isHidden());
    // Hiding the project list insets the left column by CollapsedInset, while the split between
    // the two main columns stays in place.
    EXPECT_EQ(view.leftInset(), ContentView::CollapsedInset);
    EXPECT_NE(view.split(), nullptr);

    // The left column alone, then nothing asked for: the right column alone, padded.
    ws.setShowRightColumn(false);
    // With only one main column left the ColumnSplit is removed, so split() returns null rather
    // than a split with an empty side.
    EXPECT_EQ(view.split(), nullptr);
    EXPECT_FALSE(view.leftColumn()->isHidden());
    ws.setShowLeftColumn(false);
    // Column 2 is the left column and column 3 the right, matching focusColumn(2) and
    // focusColumn(4) in the next test; with the left column hidden only 3 yields a view.
    ASSERT_NE(view.focusColumnView(3), nullptr);
    EXPECT_EQ(view.focusColumnView(2), nullptr);
    // The lone right column is padded by CollapsedInset from the view's left edge; QTRY_COMPARE
    // polls because the position is read after the flags change.
    QTRY_COMPARE(view.rightColumn()->mapTo(&view, QPoint(0, 0)).x(), ContentView::CollapsedInset);

    ws.setShowFiles(false);
    EXPECT_TRUE(view.fileSidebar()->isHidden());
    // With the file list hidden as well the minimum falls to 300, the same as the
    // right-column-only rows of the table.
    EXPECT_EQ(view.minimumWidth(), 300);
}

TEST_F(Content, FocusingAColumnShowsItAndPutsTheKeyboardInIt)
{
    addProject(QStringLiteral("alpha"));
    Workspace ws;
    ContentView view(ws);
    view.resize(1400, 800);
    view.show();
    // The window must be active, or focusWidget checks below would have nothing to report.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Polls until the workspace has been given four column frames; the second entry is the
    // 232-wide project sidebar.
    QTRY_COMPARE(ws.columnFrames().size(), 4);
    EXPECT_EQ(ws.columnFrames().value(1).width(), 232);

    ws.setShowLeftColumn(false);
    ws.focusColumn(2);
    // Focusing a hidden column turns its flag back on before moving the keyboard into it.
    EXPECT_TRUE(ws.showLeftColumn());
    EXPECT_EQ(ws.activeColumn(), 2);
    QTRY_VERIFY(view.leftColumn()->isAncestorOf(QApplication::focusWidget()));

    ws.setShowFiles(false);
    ws.focusColumn(4);
    // Focusing column 4 puts keyboard focus on the file sidebar itself, even though its flag was
    // just turned off.
    QTRY_COMPARE(QApplication::focusWidget(), view.fileSidebar());
}

TEST_F(Content, ColumnButtonsKeepOneMainColumn)
{
    addProject(QStringLiteral("alpha"));
    Workspace ws;
    ContentView view(ws);
    view.show();

    // Starts from a single main column so each click below has to swap columns rather than merely
    // hide one.
    ws.setShowRightColumn(false);
    QTest::mouseClick(
        toggle(view, QStringLiteral("rectangle.lefthalf.inset.filled")), Qt::LeftButton);
    // Clicking the toggle of the only main column hides it and shows the other, so in these clicks
    // the two main-column flags are never both false.
    QTRY_VERIFY(!ws.showLeftColumn());
    EXPECT_TRUE(ws.showRightColumn());

    QTest::mouseClick(
        toggle(view, QStringLiteral("rectangle.righthalf.inset.filled")), Qt::LeftButton);
    QTRY_VERIFY(!ws.showRightColumn());
    EXPECT_TRUE(ws.showLeftColumn());

    QTest::mouseClick(toggle(view, QStringLiteral("sidebar.left")), Qt::LeftButton);
    QTRY_VERIFY(!ws.showProjects());
    // Toggle colour follows its flag: muted for the hidden project list, primary for the visible
    // file list.
    EXPECT_EQ(toggle(view, QStringLiteral("sidebar.left"))->foreground(), VOVezozDesign::muted());
    EXPECT_EQ(
        toggle(view, QStringLiteral("sidebar.right"))->foreground(), VOVezozDesign::primary());
}

TEST_F(Content, WithoutAProjectTheEmptyWorkspaceFillsTheArea)
{
    Workspace ws;
    ContentView view(ws);
    view.show();
    ASSERT_NE(view.emptyWorkspace(), nullptr);
    // Without a project the file sidebar and main columns are never built, so their accessors
    // return null.
    EXPECT_EQ(view.fileSidebar(), nullptr);
    EXPECT_EQ(view.leftColumn(), nullptr);
    EXPECT_EQ(leadingText(view), QStringLiteral("プロジェクトがありません"));

    // Its button asks for the open-project sheet.
    QTest::mouseClick(
        view.emptyWorkspace()->findChild<QWidget *>(QStringLiteral("openProjectButton")),
        Qt::LeftButton);
    EXPECT_TRUE(ws.showOpenProject());
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::OpenProject);

    // Only folders are added from a drop.
    const QString file = writeFile(QStringLiteral("notes.txt"), "x");
    // A drop that holds only a file is refused; folders() filters a mixed list down to its
    // directories.
    EXPECT_FALSE(view.emptyWorkspace()->dropUrls({QUrl::fromLocalFile(file)}));
    const QString folder = makeDir(QStringLiteral("beta"));
    EXPECT_EQ(EmptyWorkspace::folders({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder)}),
        QStringList{folder});
    EXPECT_TRUE(
        view.emptyWorkspace()->dropUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder)}));
    // The accepted drop adds the folder as a project and selects it, after which the empty
    // workspace is removed.
    ASSERT_TRUE(ws.selectedProject());
    EXPECT_EQ(ws.selectedProject()->path, folder);
    EXPECT_EQ(view.emptyWorkspace(), nullptr);
}

TEST_F(Content, ATextSizeChangeRebuildsEverythingButRunsLaunchOptionsOnce)
{
    int launches = 0;
    // The launch-options guard is per process, so it is reset first; otherwise a run in an earlier
    // test would keep launches at 0.
    ContentView::forgetLaunchOptionsForTesting();
    ContentNeighbours::shared().openFromArguments = [&launches](Workspace &) { ++launches; };
    addProject(QStringLiteral("alpha"));
    Workspace ws;
    ContentView view(ws);
    view.show();
    QWidget *before = view.projectSidebar();

    // Choosing Normal rebuilds the view: scaleVersion counts rebuilds, the project sidebar is a
    // new widget, and widths grow by 1.25, so 232 becomes 290, 260 becomes 325 and the minimum
    // 1158, as in the table.
    TextScales::choose(TextScale::Normal);
    EXPECT_EQ(view.scaleVersion(), 1);
    EXPECT_NE(view.projectSidebar(), before);
    EXPECT_EQ(view.projectSidebar()->width(), 290);
    EXPECT_EQ(view.fileSidebar()->width(), 325);
    EXPECT_EQ(view.minimumWidth(), 1158);

    // Launch options run once per process, not per window and not per rebuild.
    Workspace other;
    ContentView second(other);
    second.show();
    TextScales::choose(TextScale::Large);
    // Two windows and two rebuilds still give a single run.
    EXPECT_EQ(launches, 1);
}

TEST_F(Content, QuickOpenCoversTheContentUntilAClickOutside)
{
    Workspace empty;
    ContentView none(empty);
    empty.setQuickOpen(true);
    // With no project the flag is set but no overlay is built.
    EXPECT_EQ(none.quickOpenOverlay(), nullptr); // needs a project

    addProject(QStringLiteral("alpha"));
    Workspace ws;
    ContentView view(ws);
    view.resize(1200, 700);
    view.show();
    ws.setQuickOpen(true);
    ASSERT_NE(view.quickOpenOverlay(), nullptr);
    EXPECT_EQ(view.quickOpenOverlay()->geometry(), view.rect());
    // A click at (5, 650) lands on the overlay's own area and closes quick open, clearing the flag
    // and removing the overlay.
    QTest::mouseClick(view.quickOpenOverlay(), Qt::LeftButton, {}, QPoint(5, 650));
    EXPECT_FALSE(ws.quickOpen());
    EXPECT_EQ(view.quickOpenOverlay(), nullptr);
}

TEST_F(Content, WebAndFileLinksGoToTheWorkspaceWithTheirModifiers)
{
    QList<QUrl> external;
    // Collects the URLs the workspace hands outward, so no browser is launched.
    Workspace::hooks().openExternally = [&external](const QUrl &url) { external.append(url); };
    const QUuid id = addProject(QStringLiteral("alpha"));
    Workspace ws;
    ContentView view(ws);
    view.show();

    const QUrl web(QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(view.openLink(web, Qt::NoModifier));
    EXPECT_EQ(external, QList<QUrl>{web});
    // Alt inverts the default: the page opens in a browser pane of the selected project, and
    // nothing more goes outward.
    EXPECT_TRUE(view.openLink(web, Qt::AltModifier)); // inverted: the browser pane here
    EXPECT_EQ(external.size(), 1);
    ASSERT_TRUE(ws.state(id).selectedPane);
    EXPECT_TRUE(ws.state(id).selectedPane->browserID());
    // A mailto link is not handled and the call returns false.
    EXPECT_FALSE(view.openLink(QUrl(QStringLiteral("mailto:a@example.com")), Qt::NoModifier));

    // Ctrl opens the page beside the one in front.
    ws.setShowRightColumn(false);
    // With the right column hidden, Ctrl puts the page into the right split beside the current
    // pane and shows that column: rightSplit grows to 2 and column 3 becomes active.
    EXPECT_TRUE(view.openLink(web, Qt::ControlModifier));
    EXPECT_EQ(external.size(), 1);
    EXPECT_EQ(ws.state(id).rightSplit.size(), 2);
    EXPECT_EQ(ws.activeColumn(), 3);
}

TEST_F(Content, SheetsShowOneAtATimeAndClosingClearsTheirFlag)
{
    Workspace ws;
    ContentView view(ws);
    view.show();
    ws.setShowOpenProject(true);
    ws.setShowRestore(true);
    // With both flags set the restore sheet is presented first.
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::RestoreChats);
    // Rejecting the dialog clears the flag of the sheet it showed, and the next pending sheet is
    // presented.
    view.sheetDialog()->reject();
    EXPECT_FALSE(ws.showRestore());
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::OpenProject);
    ws.setShowOpenProject(false);
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::None);
}

TEST_F(Content, FirstRunAsksTheTextSizeThenOffersSetupOnce)
{
    // Removing both keys makes this process look like a first run.
    Defaults::shared()->remove(TextScales::StoredKey);
    Defaults::shared()->remove(ContentView::SetupDoneKey);
    Workspace ws;
    ContentView view(ws);
    EXPECT_TRUE(view.askScale());
    view.show();
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::TextScale);
    // The offer is stored when it is scheduled, so finishing the picker raises nothing more.
    EXPECT_TRUE(Defaults::shared()->boolValue(ContentView::SetupDoneKey));
    // The setup flag is raised after a delay, but the text-size sheet stays in front until the
    // picker is confirmed.
    QTRY_VERIFY(ws.showSetup());
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::TextScale);

    auto *picker = view.sheetDialog()->findChild<TextScalePicker *>();
    ASSERT_NE(picker, nullptr);
    // Confirming stores Normal and lets the waiting setup sheet take over.
    picker->confirm();
    EXPECT_EQ(TextScales::current(), TextScale::Normal);
    EXPECT_EQ(view.presentedSheet(), ContentView::Sheet::Setup);

    // A later window of the same user offers nothing.
    Workspace again;
    ContentView later(again);
    later.show();
    EXPECT_FALSE(later.askScale());
    // Waits past the offer delay to show that a later window schedules nothing.
    QTest::qWait(ContentView::SetupOfferMs + 200);
    EXPECT_FALSE(again.showSetup());
}

TEST_F(Content, SetupVariableOffersTheWizardEveryTime)
{
    // Setting the variable, even to an empty value, offers setup although SetupDoneKey was stored
    // by the fixture.
    qputenv("VOREZARA_SETUP", "");
    Workspace ws;
    ContentView view(ws);
    view.show();
    QTRY_VERIFY(ws.showSetup());
    qunsetenv("VOREZARA_SETUP");
}

TEST_F(Content, GitBranchComesFromHead)
{
    struct Case
    {
        const char *name;
        QByteArray head; // empty: no .git folder
        bool gitIsFile;
        std::optional<QString> expected;
    };
    // A full hash is cut to seven characters, a short value is kept whole, bytes that are not
    // UTF-8 give no branch, and a .git file rather than a folder gives none.
    const Case cases[] = {
        {"branch", "ref: refs/heads/feature/x/y\n", false, QStringLiteral("feature/x/y")},
        {"detached",
            "0123456789abcdef0123456789abcdef01234567\n",
            false,
            QStringLiteral("0123456")},
        {"short", "abc", false, QStringLiteral("abc")},
        {"notutf8", "ref: refs/heads/\xff\xfe", false, std::nullopt},
        {"worktree", "", true, std::nullopt},
        {"plain", "", false, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString root = makeDir(QString::fromLatin1(c.name));
        if (c.gitIsFile)
            writeFile(
                QString::fromLatin1(c.name) + QStringLiteral("/.git"), "gitdir: /elsewhere\n");
        else if (!c.head.isEmpty())
            writeFile(QString::fromLatin1(c.name) + QStringLiteral("/.git/HEAD"), c.head);
        EXPECT_EQ(GitInfo::branch(root), c.expected) << c.name;
    }

    // The status bar shows it beside the folder name.
    const QUuid id = addProject(QStringLiteral("branch"));
    Workspace ws;
    // Selected before the view is built, so the first status bar already shows the branch.
    ws.setSelectedProjectID(id);
    ContentView view(ws);
    EXPECT_EQ(leadingText(view), QStringLiteral("branch|feature/x/y"));
}
