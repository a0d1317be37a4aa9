/*
 * Tests how a workspace opens, replaces, splits and closes the panes of one project, and how
 * closed tabs come back. Each test gets a fresh project p with chats A to E and its own Workspace,
 * destroyed before the fixture's teardown. File panes are real files under the home. DocumentStore
 * holds open editor text, so a test marks a file as edited by setting its text. The hooks ask,
 * beep and openExternally answer dialogs and record side effects.
 */
#include "WorkspaceFixture.h"

#include "panes/DocumentStore.h"
#include "platform/AppEvents.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QSignalSpy>

namespace {

class WorkspacePanes : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        project = addProject("p", {chat("A"), chat("B"), chat("C"), chat("D"), chat("E")});
        w = std::make_unique<Workspace>();
    }
    void TearDown() override
    {
        // The workspace goes first, while the shared stores and home it uses still exist.
        w.reset();
        WorkspaceFixture::TearDown();
    }

    Pane file(const QString &name)
    {
        // The file's content is its own name, so a.txt holds five bytes.
        return Pane::file(QUrl::fromLocalFile(writeFile("files/" + name, name.toUtf8())));
    }
    Pane diff(const QString &path) { return Pane::diff({project.path, path, "abc", {}}); }
    ProjectState state() const { return w->state(project.id); }
    // Index into the sessions as added: 0 is A through 4 is E.
    QUuid session(int i) const { return project.sessions[i].id; }

    Project project;
    std::unique_ptr<Workspace> w;
};

TEST_F(WorkspacePanes, OpeningReplacesTheShownTabUnlessItHasEdits)
{
    const Pane a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    w->setShowRightColumn(false);
    w->open(a, project.id);
    // Opening a pane turns the hidden right column back on.
    EXPECT_TRUE(w->showRightColumn());
    ASSERT_TRUE(DocumentStore::shared()->open(*a.fileUrl()));

    // b replaces a as the only tab, and a's unedited document is closed.
    w->open(b, project.id);
    EXPECT_EQ(state().panes, QList<Pane>{b});
    EXPECT_FALSE(DocumentStore::shared()->isOpen(*a.fileUrl()));

    ASSERT_TRUE(DocumentStore::shared()->open(*b.fileUrl()));
    DocumentStore::shared()->setText(*b.fileUrl(), "edited");
    // Because b now has edits, c opens as a second tab and takes the selection instead of
    // replacing b.
    w->open(c, project.id);
    EXPECT_EQ(state().panes, (QList<Pane>{b, c}));
    EXPECT_EQ(state().selectedPane, c);
    EXPECT_TRUE(DocumentStore::shared()->isModified(*b.fileUrl()));
    // The fixture does not reset DocumentStore, so the edited document is closed here.
    DocumentStore::shared()->close(*b.fileUrl());
}

TEST_F(WorkspacePanes, RightSplitHoldsThreeAndOpenNeverLengthensIt)
{
    const Pane a = file("a"), b = file("b"), c = file("c"), d = diff("d"), e = file("e");
    w->openInRightSplit(a, project.id);
    EXPECT_EQ(state().panes, QList<Pane>{a});
    // A lone pane lives only in panes; a split starts once a second pane goes beside it.
    EXPECT_TRUE(state().rightSplit.isEmpty()) << "one tab is no split";

    w->openInRightSplit(b, project.id);
    w->openInRightSplit(c, project.id);
    EXPECT_EQ(state().rightSplit, (QList<Pane>{a, b, c}));
    // The split is full at three, so d replaces the last split pane c. c has no edits, so it
    // leaves panes as well.
    w->openInRightSplit(d, project.id);
    EXPECT_EQ(state().rightSplit, (QList<Pane>{a, b, d}));
    EXPECT_EQ(state().panes, (QList<Pane>{a, b, d})) << "the replaced pane was pruned";

    w->open(b, project.id);
    // b was selected, so e takes b's slot in the middle of the split.
    w->open(e, project.id);
    EXPECT_EQ(state().rightSplit, (QList<Pane>{a, e, d})) << "the selected split pane is replaced";
    EXPECT_EQ(state().selectedPane, e);
    EXPECT_EQ(w->rightPanes(project.id), (QList<Pane>{a, e, d}));

    // A replaced split pane with unsaved edits stays as a tab outside the split.
    ASSERT_TRUE(DocumentStore::shared()->open(*e.fileUrl()));
    DocumentStore::shared()->setText(*e.fileUrl(), "edited");
    const Pane f = file("f"), g = file("g");
    // e has edits, so f takes e's split slot while e stays as a plain tab after d.
    w->open(f, project.id);
    EXPECT_EQ(state().rightSplit, (QList<Pane>{a, f, d}));
    EXPECT_EQ(state().panes, (QList<Pane>{a, d, e, f}));

    // With the tab in front outside the split, the last split pane makes room.
    ProjectState s = state();
    // With e in front and e outside the split, the next open replaces the last split pane d, which
    // has no edits.
    s.selectedPane = e;
    w->setState(project.id, s);
    w->open(g, project.id);
    EXPECT_EQ(state().rightSplit, (QList<Pane>{a, f, g}));
    EXPECT_EQ(state().panes, (QList<Pane>{a, e, f, g})) << "the diff was pruned, the edits kept";
    DocumentStore::shared()->close(*e.fileUrl());
}

TEST_F(WorkspacePanes, ClosingATabSelectsItsNeighbour)
{
    const QList<Pane> tabs{diff("1"), diff("2"), diff("3"), diff("4")};
    ProjectState s;
    s.panes = tabs;
    s.selectedPane = tabs[1];
    w->setState(project.id, s);

    // Closing the front tab selects the tab after it. When none follows, as for tabs[2] among
    // tabs[0] and tabs[2], it selects the one before.
    w->closePane(tabs[1], project.id);
    EXPECT_EQ(state().selectedPane, tabs[2]);
    w->closePane(tabs[3], project.id);
    EXPECT_EQ(state().selectedPane, tabs[2]) << "a tab not in front leaves the selection";
    w->closePane(tabs[2], project.id);
    EXPECT_EQ(state().selectedPane, tabs[0]);
    w->closePane(tabs[0], project.id);
    EXPECT_FALSE(state().selectedPane.has_value());
}

TEST_F(WorkspacePanes, ClosingAFileWithEditsAsksFirst)
{
    const Pane a = file("a.txt");
    const QUrl url = *a.fileUrl();
    w->open(a, project.id);
    ASSERT_TRUE(DocumentStore::shared()->open(url));
    DocumentStore::shared()->setText(url, "new text");
    QStringList asked;
    // The hook returns the chosen button's index. The checks below show 0 saves, 1 cancels and 2
    // closes without saving.
    int answer = 1;
    Workspace::hooks().ask = [&](const WorkspaceHooks::Question &q) {
        asked.append(q.message);
        EXPECT_EQ(q.buttons, (QStringList{"保存", "キャンセル", "保存しない"}));
        return answer;
    };

    EXPECT_FALSE(w->closePaneAsking(a, project.id));
    EXPECT_EQ(asked, QStringList{"a.txt の変更を保存しますか？"});
    EXPECT_EQ(state().panes, QList<Pane>{a});

    answer = 0;
    EXPECT_TRUE(w->closePaneAsking(a, project.id));
    // "new text" is eight bytes, so the edit reached disk.
    EXPECT_EQ(QFile(url.toLocalFile()).size(), 8);
    EXPECT_TRUE(state().panes.isEmpty());

    w->open(a, project.id);
    ASSERT_TRUE(DocumentStore::shared()->open(url));
    DocumentStore::shared()->setText(url, "dropped");
    answer = 2;
    EXPECT_TRUE(w->closePaneAsking(a, project.id));
    EXPECT_FALSE(DocumentStore::shared()->isOpen(url));
    // The dropped edit never reached the file, which still holds the saved text.
    EXPECT_EQ(TestUtil::readFile(url.toLocalFile()), "new text");
}

TEST_F(WorkspacePanes, TheCloseCommandHidesTheChatColumnOrClosesTheTab)
{
    w->selectSession(session(0), project.id);
    int answer = 1;
    // With a chat focused, the command asks whether to hide the chat column instead of closing
    // anything.
    Workspace::hooks().ask = [&](const WorkspaceHooks::Question &q) {
        EXPECT_EQ(q.buttons, (QStringList{"隠す", "キャンセル"}));
        return answer;
    };
    EXPECT_TRUE(w->closeFocusedPane()) << "cancelled still counts as used";
    EXPECT_TRUE(w->showLeftColumn());
    answer = 0;
    // Hiding the left column while the right is hidden turns the right one on and moves focus to
    // column 3.
    w->setShowRightColumn(false);
    EXPECT_TRUE(w->closeFocusedPane());
    EXPECT_FALSE(w->showLeftColumn());
    EXPECT_TRUE(w->showRightColumn());
    EXPECT_EQ(w->activeColumn(), 3);

    const Pane d = diff("x");
    w->open(d, project.id);
    // With active column 4, the command closes the diff tab without asking.
    w->setActiveColumn(4);
    EXPECT_TRUE(w->closeFocusedPane());
    EXPECT_TRUE(state().panes.isEmpty());
    EXPECT_FALSE(w->closeFocusedPane()) << "nothing left to close";
}

TEST_F(WorkspacePanes, LeftSplitHoldsFourAndClosingPanesEndsIt)
{
    // Five chats into a four-pane split: the fifth, E, takes the last slot from D.
    for (int i = 0; i < 5; ++i)
        w->openInSplit(session(i), project.id);
    EXPECT_EQ(w->leftSplit(),
        (QList<PaneRef>{{project.id, session(0)},
            {project.id, session(1)},
            {project.id, session(2)},
            {project.id, session(4)}}));
    // A chat already in the split is selected rather than added again.
    w->openInSplit(session(1), project.id);
    EXPECT_EQ(w->leftSplit().size(), 4);
    EXPECT_EQ(w->state(project.id).selectedSession, session(1));

    w->setLeftSplit({{project.id, session(0)}, {project.id, session(1)}});
    // One pane left is no split, so the split list empties and the remaining chat is selected.
    w->closePane(session(1), project.id);
    EXPECT_TRUE(w->leftSplit().isEmpty());
    EXPECT_EQ(w->state(project.id).selectedSession, session(0));
    w->closePane(session(0), project.id);
    EXPECT_FALSE(w->state(project.id).selectedSession.has_value());
    // Closing a pane only hides the chat; all five sessions stay in the project.
    EXPECT_EQ(stored(project.id).sessions.size(), 5) << "closing a pane keeps the session";
}

TEST_F(WorkspacePanes, LinksGoInsideOrOutsideByTargetAndModifiers)
{
    QList<QUrl> external;
    Workspace::hooks().openExternally = [&](const QUrl &u) { external.append(u); };
    const QUrl page("https://example.com/a");

    Workspace empty;
    empty.setSelectedProjectID(std::nullopt);
    // Without a project there is nowhere inside to open, so even a beside request goes to the
    // external hook.
    empty.openURL(page, false, true);
    EXPECT_EQ(external, QList<QUrl>{page}) << "no project: beside still goes outside";

    // Under the default Auto target a public https page goes outside.
    w->openURL(page, false, false);
    EXPECT_EQ(external.size(), 2);
    EXPECT_TRUE(state().panes.isEmpty());

    Defaults::shared()->setValue(DisplayPreferences::LinkTargetKey, "external");
    // With the target set to external, a true first flag opens the page inside as a focused
    // browser tab.
    w->openURL(page, true, false);
    ASSERT_EQ(state().panes.size(), 1);
    const QUuid tab = *state().panes[0].browserID();
    EXPECT_EQ(BrowserStore::shared()->address(tab), page.toString());
    EXPECT_EQ(w->activeColumn(), 3);

    // The browser tab in front navigates to the new address instead of a new tab opening.
    w->openURL(QUrl("https://example.com/b"), true, false);
    EXPECT_EQ(state().panes.size(), 1) << "the browser tab in front is reused";
    EXPECT_EQ(BrowserStore::shared()->address(tab), "https://example.com/b");

    // A true second flag places the page beside the front tab, giving a two-pane right split.
    w->openURL(page, false, true);
    EXPECT_EQ(state().rightSplit.size(), 2);
}

TEST_F(WorkspacePanes, OpeningAFileAtALineAsksTheEditorToShowIt)
{
    const Pane a = file("a.txt");
    QSignalSpy reveal(AppEvents::shared(), &AppEvents::revealLine);
    w->openFile(*a.fileUrl(), 12);
    EXPECT_EQ(state().selectedPane, a);
    EXPECT_EQ(DocumentStore::shared()->takePendingReveal(*a.fileUrl()), 12);
    // openFile stores the line as a pending reveal and does not emit revealLine yet. The signal
    // arrives later, while wait runs the event loop.
    EXPECT_EQ(reveal.count(), 0);
    ASSERT_TRUE(reveal.wait(10000));
    EXPECT_EQ(reveal.at(0).at(1).toInt(), 12);
}

TEST_F(WorkspacePanes, ClosedTabsReopenNewestFirstSkippingGoneProjects)
{
    const Project other = addProject("o", {terminal("T")});
    const QUuid t = other.sessions[0].id;
    int beeps = 0;
    Workspace::hooks().beep = [&] { ++beeps; };

    // Closing a chat tab archives the chat, while closing a terminal removes the session from its
    // project.
    w->closeTab(session(0), project.id);
    EXPECT_TRUE(stored(project.id, session(0)).isArchived());
    w->closeTab(t, other.id);
    EXPECT_FALSE(stored(other.id).session(t));
    w->closeTab(session(1), project.id);
    // Removing p leaves both of its closed chats pointing at a missing project.
    w->removeProject(project.id);

    // Reopening takes the newest entry first, skips it because its project is gone, and restores
    // the terminal with a new lastActive.
    w->reopenClosedTab(); // session(1)'s project is gone: the terminal comes back
    const Project otherNow = stored(other.id);
    const Session *back = otherNow.session(t);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->lastActive.has_value());
    EXPECT_EQ(w->selectedProjectID(), other.id);
    EXPECT_EQ(w->state(other.id).selectedSession, t);
    EXPECT_EQ(beeps, 0);
    // Only A's entry remains and its project is gone, so nothing reopens and the beep hook fires
    // once.
    w->reopenClosedTab();
    EXPECT_EQ(beeps, 1);
}

TEST_F(WorkspacePanes, ReopeningAChatBringsItBackFromTheArchive)
{
    w->closeTab(session(2), project.id);
    ASSERT_TRUE(stored(project.id, session(2)).isArchived());
    w->reopenClosedTab();
    // Reopening clears the archived flag entirely rather than setting it false.
    EXPECT_FALSE(stored(project.id, session(2)).archived.has_value());
    EXPECT_EQ(w->state(project.id).selectedSession, session(2));
}

TEST_F(WorkspacePanes, BrowsersFindTheirChatAndCloseAfterSend)
{
    const Project other = addProject("o", {terminal("T")});
    const QUuid page = QUuid::createUuid(), blank = QUuid::createUuid(), lone = QUuid::createUuid();
    // Only page navigates; blank is a browser model with no address.
    BrowserStore::shared()->model(page)->go("https://example.com");
    BrowserStore::shared()->model(blank);
    w->selectSession(session(3), project.id);
    w->openInRightSplit(Pane::browser(page), project.id);
    w->openInRightSplit(Pane::browser(blank), project.id);
    w->open(Pane::browser(lone), other.id);
    w->selectSession(other.sessions[0].id, other.id);

    // page sits in w's right split beside chat D, so it finds that workspace and chat. lone's
    // project shows a terminal, so it finds nothing.
    const auto beside = Workspace::chatBeside(page);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->workspace, w.get());
    EXPECT_EQ(beside->session.id, session(3));
    EXPECT_FALSE(Workspace::chatBeside(lone)) << "a terminal is no chat";
    EXPECT_FALSE(Workspace::chatBeside(QUuid::createUuid()));

    // Closing blank leaves no entry to reopen. Closing page records one entry and drops the
    // model's address.
    w->closeBrowserAfterSend(blank, project.id);
    EXPECT_TRUE(ProjectStore::shared()->recentlyClosed().isEmpty());
    w->closeBrowserAfterSend(page, project.id);
    ASSERT_EQ(ProjectStore::shared()->recentlyClosed().size(), 1);
    EXPECT_FALSE(BrowserStore::shared()->address(page));
    // Reopening restores page's address, and with blank already closed it is the project's only
    // pane.
    w->reopenClosedTab();
    ASSERT_EQ(state().panes.size(), 1);
    EXPECT_EQ(
        BrowserStore::shared()->address(*state().panes[0].browserID()), "https://example.com");
}

} // namespace
