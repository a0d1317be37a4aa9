/*
 * Lays out and paints the status strip. A row holds the leading part, an expanding spacer, the
 * trailing part and a WebsiteLink, over a filled background with a one-pixel divider on top. A
 * null part becomes an empty child widget, so the row always has both slots, and replace swaps a
 * slot's widget in place. The muted text colour is pushed into the palette at construction, on
 * show, and on palette or parent changes, so children without their own colour inherit it.
 */
#include "app/KYStatusBar.h"

#include "app/Symbols.h"
#include "app/VOVezozDesign.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The maker's domain and an arrow, in the accent colour; a click opens the site.
class WebsiteLink : public QWidget
{
public:
    // Points between the domain text and the arrow; sizeHint adds it to the text and arrow widths.
    static constexpr int Gap = 3;
    static constexpr double ArrowPoints = 8.0;

    explicit WebsiteLink(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("websiteLink"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(VOVezozDesign::slogan());
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        // Width is text advance plus gap plus arrow: for a 100-pixel domain, 100 + 3 + 8 = 111.
        // Height is one line of the font.
        return {fontMetrics().horizontalAdvance(VOVezozDesign::websiteDomain()) + Gap
                + int(ArrowPoints),
            fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor accent = VOVezozDesign::accent().resolve(this);
        const int textWidth = fontMetrics().horizontalAdvance(VOVezozDesign::websiteDomain());
        painter.setPen(accent);
        painter.drawText(QRect(0, 0, textWidth, height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            VOVezozDesign::websiteDomain());
        // The arrow's square sits right after the text and is centred vertically: in a widget 20
        // high it spans y 6 to 14.
        const QRectF arrow(textWidth + Gap, (height() - ArrowPoints) / 2, ArrowPoints, ArrowPoints);
        Symbols::paint(painter, arrow, QStringLiteral("arrow.up.right"), accent);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Opens only when the left button is released inside the widget, so pressing and dragging
        // off cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(VOVezozDesign::website());
    }
};

} // namespace

// Null parts become empty child widgets, so replace always has a widget in the layout to swap out.
KYStatusBar::KYStatusBar(QWidget *leading, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_leading(leading ? leading : new QWidget(this))
    , m_trailing(trailing ? trailing : new QWidget(this))
    , m_link(new WebsiteLink(this))
{
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(VOVezozDesign::font(FontPoints));
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(14);
    m_row->addWidget(m_leading, 0, Qt::AlignVCenter);
    // The expanding spacer takes the free width, pushing the trailing part and the link to the
    // right edge.
    m_row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    m_row->addWidget(m_link, 0, Qt::AlignVCenter);
    refreshColors();
}

void KYStatusBar::setLeading(QWidget *leading)
{
    replace(m_leading, leading);
}

void KYStatusBar::setTrailing(QWidget *trailing)
{
    replace(m_trailing, trailing);
}

// Swaps the widget in both the slot and the layout at the same position, then deletes the old
// widget. A null widget becomes an empty one, and passing the widget already in the slot does
// nothing.
void KYStatusBar::replace(QWidget *&slot, QWidget *widget)
{
    if (!widget)
        widget = new QWidget(this);
    if (widget == slot)
        return;
    // replaceWidget hands back the old layout item, which the layout no longer holds, so it is
    // deleted here; the old widget itself is deleted on the next line.
    delete m_row->replaceWidget(slot, widget);
    delete slot;
    slot = widget;
    // Sets vertical centring on the new widget, as the constructor did for the first one.
    m_row->setAlignment(widget, Qt::AlignVCenter);
}

void KYStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background is filled first and the surface painted over it, then a one-pixel divider
    // along the top edge.
    painter.fillRect(rect(), VOVezozDesign::background().resolve(this));
    painter.fillRect(rect(), VOVezozDesign::surface().resolve(this));
    painter.fillRect(QRect(0, 0, width(), 1), VOVezozDesign::divider().resolve(this));
}

void KYStatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ParentChange)
        refreshColors();
}

void KYStatusBar::showEvent(QShowEvent *event)
{
    // Colours are refreshed before showing, so the first paint uses the muted colour as resolved
    // for this widget.
    refreshColors();
    QWidget::showEvent(event);
}

void KYStatusBar::refreshColors()
{
    const QColor muted = VOVezozDesign::muted().resolve(this);
    // Returns early when the palette already holds the colour. setPalette raises a PaletteChange
    // that calls back here through changeEvent, and this check makes that second call return at
    // once.
    if (palette().color(QPalette::WindowText) == muted && palette().color(QPalette::Text) == muted)
        return;
    QPalette p = palette();
    // ButtonText is set too, so buttons placed in the parts also inherit the muted colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, muted);
    setPalette(p);
}
