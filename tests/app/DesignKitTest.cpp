/*
 * Checks the shared visual kit: button styles and widgets, icon buttons, vector symbols, dividers,
 * toolbar, sidebar and status bar rows, agent icons, the pixel emblem and the Japanese font
 * choice. Most tests build a widget, read its size or palette back and, where looks matter, paint
 * it with render into a transparent ARGB image to probe single pixels. Appearance::apply switches
 * between light and dark, so a test can tell which variant of a VOVezozDesign colour was used;
 * tests that read such a colour set the mode first.
 */
#include "app/AgentIcon.h"
#include "app/AgentIconImage.h"
#include "app/Appearance.h"
#include "app/BrandPixels.h"
#include "app/IconButton.h"
#include "app/KYButton.h"
#include "app/KYLabel.h"
#include "app/KYPanelDivider.h"
#include "app/KYSectionLabel.h"
#include "app/KYSidebarRow.h"
#include "app/KYStatusBar.h"
#include "app/KYToolbar.h"
#include "app/Symbols.h"
#include "app/VOVezozDesign.h"
#include "support/TempHome.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Polishes first so style and palette apply even to a widget never shown; the transparent start
// makes an untouched pixel read alpha 0.
QImage render(QWidget &w)
{
    w.ensurePolished();
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(KYButtonStyleLook, ProminentIsFilledBorderlessSemiboldAndPlainIsOutlined)
{
    // The bool chooses between the prominent and the plain look.
    const KYButtonStyle prominent{true};
    const KYButtonStyle plain{false};
    EXPECT_EQ(prominent.fill(), VOVezozDesign::accent());
    EXPECT_EQ(prominent.foreground(), VOVezozDesign::background());
    EXPECT_EQ(prominent.borderWidth(), 0.0);
    EXPECT_EQ(prominent.font().weight(), QFont::DemiBold);
    EXPECT_EQ(plain.fill(), VOVezozDesign::surface());
    EXPECT_EQ(plain.foreground(), VOVezozDesign::primary());
    EXPECT_EQ(plain.borderWidth(), 1.0);
    EXPECT_EQ(plain.font().weight(), QFont::Normal);
    EXPECT_EQ(KYButtonStyle::opacity(true), 0.75);
    EXPECT_EQ(KYButtonStyle::opacity(false), 1.0);

    // Drawn: the accent fills the middle of a prominent button; pressing dims it.
    QImage canvas(120, 30, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        prominent.paint(p, canvas.rect(), QString(), false, ColorScheme::Light);
    }
    // Over a black canvas the centre pixel equals the light accent exactly, so the prominent fill
    // is opaque there.
    EXPECT_EQ(canvas.pixel(60, 15), VOVezozDesign::accent().light().rgba());
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        prominent.paint(p, canvas.rect(), QString(), true, ColorScheme::Light);
    }
    // The pressed draw has less green at the same spot, so the dimmed fill lets the black beneath
    // show through.
    EXPECT_LT(canvas.pixelColor(60, 15).green(), VOVezozDesign::accent().light().green());
}

TEST(KYButtonWidget, SizesToItsLabelPlusPaddingAndClicks)
{
    KYButton button(QStringLiteral("プロジェクトを開く…"), true);
    const QFontMetrics fm(button.buttonStyle().font());
    // Size hint is the text advance plus 24 wide and the font height plus 12 tall, measured with
    // the style's font.
    EXPECT_EQ(button.sizeHint(), QSize(fm.horizontalAdvance(button.text()) + 24, fm.height() + 12));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(IconButtonLook, MutedSymbolInA22PointSquareWithItsTooltip)
{
    int runs = 0;
    IconButton button(QStringLiteral("sidebar.left"),
        QStringLiteral("プロジェクトの一覧（⌘B）"),
        [&runs] { ++runs; });
    // The button is 22 by 22 whatever its symbol or tooltip.
    EXPECT_EQ(button.size(), QSize(22, 22));
    EXPECT_EQ(button.toolTip(), QStringLiteral("プロジェクトの一覧（⌘B）"));
    EXPECT_EQ(button.foreground(), VOVezozDesign::muted());
    // A click at (1, 1) still triggers the action, so the whole square answers, not only the drawn
    // shape.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // the corner is part of it
    EXPECT_EQ(runs, 1);
    button.setForeground(VOVezozDesign::primary());
    EXPECT_EQ(button.foreground(), VOVezozDesign::primary());
}

TEST(Symbols, EveryNamedSymbolHasAShapeInsideTheUnitSquare)
{
    for (const char *name : {"sidebar.left",
             "sidebar.right",
             "rectangle.lefthalf.inset.filled",
             "rectangle.righthalf.inset.filled",
             "arrow.up.right",
             "arrow.triangle.branch",
             "folder.badge.plus",
             "checkmark.circle.fill"}) {
        const QPainterPath path = Symbols::path(QLatin1String(name));
        EXPECT_FALSE(path.isEmpty()) << name;
        // Each shape must fit a box from -0.05 to 1.05 on both axes, a 0.05 margin around the unit
        // square.
        EXPECT_TRUE(QRectF(-0.05, -0.05, 1.1, 1.1).contains(path.boundingRect())) << name;
    }
    EXPECT_FALSE(Symbols::has(QStringLiteral("no.such.symbol")));
    // The check is cut out of the disc, not painted over it.
    EXPECT_FALSE(
        Symbols::path(QStringLiteral("checkmark.circle.fill")).contains(QPointF(0.44, 0.64)));
    EXPECT_TRUE(
        Symbols::path(QStringLiteral("checkmark.circle.fill")).contains(QPointF(0.5, 0.15)));
}

TEST(KitViews, DividerSectionLabelToolbarAndSidebarRowGeometry)
{
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    auto *vertical = new KYPanelDivider(true);
    row->addWidget(new QWidget);
    row->addWidget(vertical);
    row->addWidget(new QWidget);
    auto *horizontal = new KYPanelDivider(false);
    auto *section = new KYSectionLabel(QStringLiteral("&最近のチャット %1"));
    auto *toolbar = new KYToolbar;
    toolbar->addWidget(new QLabel(QStringLiteral("変更")));
    column->addWidget(toolbar);
    column->addWidget(section);
    column->addLayout(row, 1);
    column->addWidget(horizontal);
    host.resize(300, 400);
    host.show();

    // The vertical divider is 1 wide and stretches with the row; the horizontal one is 1 tall
    // across the full 300.
    EXPECT_EQ(vertical->width(), 1);
    EXPECT_GT(vertical->height(), 200);
    EXPECT_EQ(horizontal->height(), 1);
    EXPECT_EQ(horizontal->width(), 300);
    EXPECT_EQ(toolbar->height(), KYToolbar::Height);
    // The toolbar's first item starts 14 in from its left edge.
    EXPECT_EQ(toolbar->row()->itemAt(0)->widget()->x(), 14);
    // The & is not a mnemonic and %1 is not substituted.
    EXPECT_EQ(section->text(), QStringLiteral("&最近のチャット %1")); // verbatim
    // The section label's height hint is its font height plus 14.
    EXPECT_EQ(section->sizeHint().height(), section->fontMetrics().height() + 14);
    EXPECT_NEAR(VOVezozDesign::points(section->font()), 11.0, 0.01);
}

TEST(KitViews, SidebarRowAnswersClicksOnEmptySpaceAndMarksTheSelection)
{
    Appearance::apply(AppAppearanceMode::Dark);
    KYSidebarRow row;
    row.row()->addWidget(new QLabel(QStringLiteral("main")));
    row.resize(240, 30);
    QSignalSpy clicked(&row, &KYSidebarRow::clicked);
    // Clicked at (230, 15), at the far end of the row away from its label.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(230, 15));
    EXPECT_EQ(clicked.count(), 1);

    // Unselected, even the leftmost column stays transparent: no bar and no fill.
    EXPECT_EQ(render(row).pixelColor(0, 15).alpha(), 0); // not selected: clear, no bar
    row.setSelected(true);
    const QImage selected = render(row);
    // Selected, x = 1 carries the dark accent bar and x = 200 a fill with some alpha.
    EXPECT_EQ(selected.pixel(1, 15), VOVezozDesign::accent().dark().rgba());
    EXPECT_GT(selected.pixelColor(200, 15).alpha(), 0);
}

TEST(KitViews, StatusBarRowHoldsLeadingTrailingAndTheLink)
{
    Appearance::apply(AppAppearanceMode::Light);
    auto *leading = new QLabel(QStringLiteral("プロジェクトがありません"));
    auto *trailing = new QLabel(QStringLiteral("trail"));
    KYStatusBar bar(leading, trailing);
    bar.resize(600, 50);
    bar.show();
    // Resized to 50 tall, the bar keeps its height of 24.
    EXPECT_EQ(bar.height(), 24);
    EXPECT_EQ(leading->x(), 12);
    EXPECT_LT(leading->geometry().right(), trailing->x());
    // QRect::right is x + width - 1, so a 12 margin in a 600-wide bar gives 587.
    EXPECT_EQ(bar.websiteLink()->geometry().right(), 600 - 12 - 1);
    EXPECT_EQ(bar.websiteLink()->x() - trailing->geometry().right() - 1, 14);
    EXPECT_EQ(bar.websiteLink()->toolTip(), VOVezozDesign::slogan());
    EXPECT_EQ(leading->palette().color(QPalette::WindowText), VOVezozDesign::muted().light());
    // The top pixel row is the light divider colour.
    EXPECT_EQ(render(bar).pixel(300, 0), VOVezozDesign::divider().light().rgba());

    // A part with its own colour keeps it; an appearance change reaches the rest.
    auto *own =
        new KYLabel(QStringLiteral("main"), VOVezozDesign::font(11.5), VOVezozDesign::primary());
    bar.setLeading(own);
    Appearance::apply(AppAppearanceMode::Dark);
    // Polls until both palettes have changed, the own-coloured label to the dark primary and the
    // other to the dark muted.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return own->palette().color(QPalette::WindowText) == VOVezozDesign::primary().dark()
            && trailing->palette().color(QPalette::WindowText) == VOVezozDesign::muted().dark();
    }));
}

TEST(AgentIcons, OnePictureEachKindSharedScaledAndTinted)
{
    const QImage a = AgentIconImage::image(AgentKind::Codex);
    const QImage b = AgentIconImage::image(AgentKind::Codex);
    // Equal cache keys show the second call returns the same shared image, not a new one.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(a.size(), QSize(64, 64));
    // 64 pixels at device pixel ratio 4 give 16 device-independent units.
    EXPECT_EQ(a.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_NE(AgentIconImage::image(AgentKind::Claude), a);
    EXPECT_NE(AgentIconImage::image(AgentKind::Antigravity), a);

    for (int size : {12, 24}) {
        AgentIcon icon(AgentKind::Claude, size);
        QPalette p = icon.palette();
        p.setColor(QPalette::WindowText, Qt::red);
        icon.setPalette(p);
        EXPECT_EQ(icon.size(), QSize(size, size));
        const QImage shown = render(icon);
        // Centred (the middle dot) and in the context's colour.
        const QColor centre = shown.pixelColor(size / 2, size / 2);
        EXPECT_GT(centre.alpha(), 0) << size;
        // The centre takes the palette's WindowText red, so the picture is tinted by its context
        // rather than drawn in its own colours.
        EXPECT_EQ(centre.rgb(), QColor(Qt::red).rgb()) << size;
        // The top-left corner stays transparent at both sizes.
        EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0) << size;
    }
}

TEST(Brand, EmblemIs46RowsOf80Cells)
{
    const auto &cells = BrandPixels::cells();
    ASSERT_EQ(cells.size(), 46);
    int set = 0;
    for (const auto &row : cells) {
        EXPECT_EQ(row.size(), 80);
        // Sums set cells across rows; more than 100 shows the emblem is not nearly empty.
        set += row.count(true);
    }
    EXPECT_GT(set, 100);
    // The same object is returned on each call.
    EXPECT_EQ(&cells, &BrandPixels::cells());
    const QImage icon = BrandPixels::image(2, Qt::green);
    // Scale 2 makes each cell 2 pixels: 80 × 2 = 160 wide and 46 × 2 = 92 tall.
    EXPECT_EQ(icon.size(), QSize(160, 92));
    EXPECT_EQ(BrandPixels::appIcon().pixmap(256).size(), QSize(256, 256));
}

TEST(Fonts, JapaneseTextHasAJapaneseFace)
{
    // Skips rather than fails when the expected CJK family is not installed.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK JP")))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const QFont font = VOVezozDesign::font(13);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK JP"));
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'日'));
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'ア'));
}
