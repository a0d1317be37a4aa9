#include "app/ColumnSplit.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QMouseEvent>

namespace {

const QString Key = QStringLiteral("columnSplit");

// Sends a mouse event to the divider's handle with an explicit global position, since the
// drag is measured in global coordinates.
void send(
    QWidget *handle, QEvent::Type type, qreal globalX, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF local(4, 10);
    const QPointF global(globalX, 300);
    QMouseEvent event(type,
        local,
        local,
        global,
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        buttons,
        Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
}

void drag(ColumnSplit &split, std::initializer_list<qreal> xs)
{
    send(split.handle(), QEvent::MouseButtonPress, 500);
    for (qreal x : xs)
        send(split.handle(), QEvent::MouseMove, x);
    send(split.handle(), QEvent::MouseButtonRelease, *(xs.end() - 1), Qt::NoButton);
}

} // namespace

TEST(ColumnSplitWidths, FractionHeldByBothMinimumsAndFixedProportionWhenNarrow)
{
    struct Case
    {
        qreal width, fraction;
        int left;
    };
    const Case cases[] = {
        {1000, 0.5, 500},
        {800, 0.8, 499},   // the right column keeps 300 and the divider 1
        {1000, 0.1, 240},  // a stored value outside 0.2..0.8 is used, then held at 240
        {1000, 0.95, 699}, // ... and at W - 301
        {541, 0.7, 240},
        {540, 0.7, 240},
        {270, 0.5, 120},
        {0, 0.5, 0},
        {603, 0.5, 302}, // 301.5 rounds away from zero
        {1001, 0.3333, 334},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColumnSplit::leftWidth(c.width, c.fraction), c.left)
            << c.width << " × " << c.fraction;
}

using ColumnSplit_ = TempHome;

TEST_F(ColumnSplit_, LaysOutLeftDividerRightAndFollowsTheStoredKey)
{
    ColumnSplit split(new QWidget, new QWidget, Key, 0.5);
    split.resize(1000, 600);
    split.show();
    EXPECT_EQ(split.left()->geometry(), QRect(0, 0, 500, 600));
    EXPECT_EQ(split.right()->geometry(), QRect(501, 0, 499, 600));
    EXPECT_EQ(split.handle()->geometry(), QRect(496, 0, 9, 600));

    // Another window (or anything else) writes the same key: this split follows.
    ColumnSplit other(new QWidget, new QWidget, Key, 0.5);
    other.resize(1000, 600);
    other.setFraction(0.3);
    EXPECT_EQ(split.left()->width(), 300);
    EXPECT_EQ(split.right()->geometry(), QRect(301, 0, 699, 600));

    // A split with its own key and default is unaffected.
    ColumnSplit own(new QWidget, new QWidget, QStringLiteral("otherSplit"), 0.6);
    own.resize(1000, 600);
    own.show();
    EXPECT_EQ(own.left()->width(), 600);
}

TEST_F(ColumnSplit_, DraggingMovesByTheShareOfTheWidthAndStopsAtTheLimits)
{
    ColumnSplit split(new QWidget, new QWidget, Key, 0.5);
    split.resize(1000, 600);
    split.show();

    drag(split, {500.5, 600});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.6); // the half-point wobble did not start the drag
    EXPECT_FALSE(split.dragStart().has_value());
    EXPECT_EQ(split.left()->width(), 600);

    drag(split, {100, -2000});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.2);
    EXPECT_EQ(split.left()->width(), 240); // 0.2 × 1000 is held by the minimum
    drag(split, {5000});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.8);
    EXPECT_EQ(split.left()->width(), 699);
}

TEST_F(ColumnSplit_, ADragThatReturnsRestoresItsStartOrTheNearerLimit)
{
    ColumnSplit split(new QWidget, new QWidget, Key, 0.5);
    split.resize(1000, 600);
    split.show();
    split.setFraction(0.45);
    send(split.handle(), QEvent::MouseButtonPress, 500);
    send(split.handle(), QEvent::MouseMove, 900);
    EXPECT_DOUBLE_EQ(*split.dragStart(), 0.45);
    send(split.handle(), QEvent::MouseMove, 500);
    EXPECT_DOUBLE_EQ(split.fraction(), 0.45);
    send(split.handle(), QEvent::MouseButtonRelease, 500, Qt::NoButton);

    split.setFraction(0.95); // written elsewhere, out of the drag range
    drag(split, {700, 500});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.8);
}

TEST_F(ColumnSplit_, DoubleClickEvensTheSplitAndNarrowSplitsKeepTheirProportion)
{
    ColumnSplit split(new QWidget, new QWidget, Key, 0.5);
    split.setFraction(0.7);
    split.resize(603, 400);
    split.show();
    send(split.handle(), QEvent::MouseButtonDblClick, 500);
    EXPECT_DOUBLE_EQ(split.fraction(), 0.5);
    EXPECT_EQ(split.left()->width(), 302);

    split.resize(400, 400);
    drag(split, {580});
    EXPECT_DOUBLE_EQ(split.fraction(), 0.7); // 0.5 + 80 / 400
    EXPECT_EQ(split.left()->width(), 178);   // 400 × 240 / 540
    split.resize(1000, 400);
    EXPECT_EQ(split.left()->width(), 699);
}
