/*
 * Checks FlowLayout at three levels: the static measure, which sizes a list of item sizes for an
 * available width; the static place, which turns them into rectangles inside given bounds; and the
 * layout itself driving real child widgets through sizeHint, heightForWidth and setGeometry. Box
 * pins each child's preferred size so every expected number can be worked out by hand.
 */
#include "app/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

// An unbounded available width, so measure never wraps and every item lands on one row.
constexpr qreal Open = std::numeric_limits<qreal>::infinity();

// A widget whose preferred size is fixed.
class Box : public QWidget
{
public:
    Box(int w, int h, QWidget *parent)
        : QWidget(parent)
        , m_size(w, h)
    {
    }
    // The layout reads this hint, so each Box measures exactly w by h.
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(FlowLayoutMeasure, WrapsIntoRowsAndClampsToTheAvailableWidth)
{
    const QList<QSizeF> three = {{40, 10}, {30, 20}, {50, 15}};
    struct Case
    {
        const char *name;
        QList<QSizeF> sizes;
        qreal available;
        QSizeF expected;
    };
    // With spacing 4 the three items need 40+4+30+4+50 = 128 across; at 127 the third no longer
    // fits, giving a row 74 wide (40+4+30) and a height of 20+4+15.
    const Case cases[] = {
        {"nothing", {}, 100, {0, 0}},
        {"open width: one row, widths plus spacings", three, Open, {40 + 4 + 30 + 4 + 50, 20}},
        {"exact fit stays on one row", three, 128, {128, 20}},
        {"one short: the last wraps", three, 127, {74, 20 + 4 + 15}},
        {"zero width: a row each, width 0", three, 0, {0, 10 + 4 + 20 + 4 + 15}},
        {"an over-wide item has its own row and the width is clamped",
            {{10, 5}, {200, 8}, {10, 6}},
            100,
            {100, 5 + 4 + 8 + 4 + 6}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FlowLayout::measure(c.sizes, 4, c.available), c.expected) << c.name;
    }
}

TEST(FlowLayoutPlace, RowsStartAtTheLeadingEdgeAndAreSeparatedBySpacing)
{
    const QList<QRectF> rects = FlowLayout::place(
        {{40, 10}, {30, 20}, {50, 15}, {200, 8}, {10, 6}}, 4, QRectF(5, 7, 100, 300));
    ASSERT_EQ(rects.size(), 5);
    EXPECT_EQ(rects[0], QRectF(5, 7, 40, 10));
    // The second item starts after the first plus spacing: 5 + 40 + 4 = 49.
    EXPECT_EQ(rects[1], QRectF(49, 7, 30, 20));
    // Row 1 is as tall as its tallest item.
    EXPECT_EQ(rects[2], QRectF(5, 7 + 20 + 4, 50, 15));
    // Wider than the bounds: a row of its own, overflowing it, and the next item wraps.
    EXPECT_EQ(rects[3], QRectF(5, 31 + 15 + 4, 200, 8));
    // The last row starts at 50 + 8 + 4 = 62, below the 8-tall over-wide row.
    EXPECT_EQ(rects[4], QRectF(5, 50 + 8 + 4, 10, 6));
}

TEST(FlowLayoutWidgets, ChipsWrapInsideTheirParentAndHiddenOnesTakeNoPlace)
{
    QWidget host;
    auto *flow = new FlowLayout(6, &host);
    QList<Box *> boxes;
    for (int i = 0; i < 4; ++i) {
        boxes.append(new Box(50, 20, &host));
        flow->addWidget(boxes.last());
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    // With no width limit the four 50-wide boxes sit on one row: 4 × 50 + 3 × 6 = 218.
    EXPECT_EQ(flow->sizeHint(), QSize(4 * 50 + 3 * 6, 20));
    // At 120 wide only two boxes fit (50+6+50 = 106; a third would need 162), so there are two
    // rows of 20 with 6 between them.
    EXPECT_EQ(flow->heightForWidth(120), 20 + 6 + 20);

    host.resize(120, 100);
    flow->setGeometry(QRect(0, 0, 120, 100));
    EXPECT_EQ(boxes[1]->geometry(), QRect(56, 0, 50, 20));
    EXPECT_EQ(boxes[2]->geometry(), QRect(0, 26, 50, 20));

    boxes[1]->hide();
    flow->setGeometry(QRect(0, 0, 120, 100));
    // The hidden box is skipped entirely, so box 2 moves up into its slot at x 56.
    EXPECT_EQ(boxes[2]->geometry(), QRect(56, 0, 50, 20));
    EXPECT_EQ(boxes[3]->geometry(), QRect(0, 26, 50, 20));
}
