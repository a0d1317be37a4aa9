/*
 * Builds the first-run size sheet: a title, a hint, three sample cards side by side and a confirm
 * button. Each card draws its text at its own scale's factor rather than the scale in force, and
 * reads the picker's selection to choose its border, fill and tick. A click on a card calls
 * setSelection, which refreshes every card and signals. Only confirm(), reached from the button or
 * Return/Enter, stores the size through TextScales::choose and emits done.
 */
#include "app/TextScalePicker.h"

#include "app/KYButton.h"
#include "app/KYLabel.h"
#include "app/KYPanelDivider.h"
#include "app/Symbols.h"
#include "app/VOVezozDesign.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The colour of a string literal in code; the editor's highlighter will own this value.
const DynamicColor &codeStringColor()
{
    static const DynamicColor c(
        QColor::fromRgbF(0.99f, 0.68f, 0.47f), QColor::fromRgbF(0.64f, 0.24f, 0.1f));
    return c;
}

class CheckMark : public QWidget
{
public:
    explicit CheckMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Symbols::paint(painter,
            rect(),
            QStringLiteral("checkmark.circle.fill"),
            VOVezozDesign::accent().resolve(this));
    }
};

// One size drawn as it would look, independent of the size in force.
class SampleCard : public QWidget
{
public:
    SampleCard(TextScale scale, TextScalePicker *picker)
        : QWidget(picker)
        , m_scale(scale)
        , m_picker(picker)
    {
        // f is this card's factor, not the current one, so the large card shows large text even
        // while small is in force; the width below works out to (760 − 52 − 24) / 3 = 228 for each
        // card.
        const double f = TextScales::factor(scale);
        setObjectName(TextScales::rawValue(scale));
        setMinimumHeight(190);
        // The three cards share the sheet's width equally, whatever their text asks for.
        setFixedWidth((TextScalePicker::Width - 2 * TextScalePicker::Margin
                          - 2 * TextScalePicker::CardSpacing)
            / 3);
        setCursor(Qt::PointingHandCursor);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        // Spacing grows with the card's scale: 8 at small, qRound(10.24) = 10 at normal, 12 at
        // large.
        column->setSpacing(qRound(8 * f));

        auto *head = new QHBoxLayout;
        head->setSpacing(0);
        head->addWidget(new KYLabel(TextScales::label(scale),
            VOVezozDesign::font(13, QFont::DemiBold),
            VOVezozDesign::primary(),
            this));
        head->addStretch(1);
        m_check = new CheckMark(this);
        head->addWidget(m_check);
        column->addLayout(head);
        column->addWidget(new KYLabel(
            TextScales::detail(scale), VOVezozDesign::font(11), VOVezozDesign::muted(), this));
        column->addWidget(new KYPanelDivider(false, this));
        // The sentence's 12.5 base becomes 16 at normal and 18.75 at large.
        auto *sentence = new KYLabel(QStringLiteral("チャットの文はこの大きさです"),
            VOVezozDesign::font(12.5 * f),
            VOVezozDesign::primary(),
            this);
        // Large text is wider than a third of the sheet: wrap rather than cut it off.
        sentence->setWordWrap(true);
        column->addWidget(sentence);
        // Code takes the fixed monospaced size of this scale, 12.5, 15 or 17.5, rather than a
        // factor.
        auto *code = new KYLabel(QStringLiteral("let light = true"),
            VOVezozDesign::monospaceFont(TextScales::monospacedSize(scale)),
            codeStringColor(),
            this);
        column->addWidget(code);
        column->addWidget(new KYLabel(QStringLiteral("ファイルの一覧"),
            VOVezozDesign::font(12 * f),
            VOVezozDesign::primary().withOpacity(0.8),
            this));
        column->addStretch(1);
        // The picker's m_selection is set before any card is built, so this first refresh already
        // ticks the initial selection.
        refresh();
    }

    void refresh()
    {
        // Only the card whose scale equals the picker's selection shows its tick; update()
        // repaints its border and fill.
        m_check->setVisible(m_picker->selection() == m_scale);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool selected = m_picker->selection() == m_scale;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the path, so the shape is inset by half its width: a selected
        // 2-pixel border sits 1 pixel in from each edge and stays inside the widget.
        const qreal border = selected ? 2 : 1;
        const QRectF shape =
            QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        QPainterPath path;
        path.addRoundedRect(shape, 6, 6);
        painter.fillPath(path,
            selected ? VOVezozDesign::accent().withOpacity(0.09).resolve(this)
                     : VOVezozDesign::surface().resolve(this));
        painter.setPen(QPen(selected ? VOVezozDesign::accent().resolve(this)
                                     : VOVezozDesign::divider().resolve(this),
            border));
        painter.drawPath(path);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The selection changes on release, and only while the pointer is still over the card, so
        // pressing and dragging away cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_picker->setSelection(m_scale);
    }
    // Accepting the press makes this card the receiver of the matching release instead of passing
    // the press on to the picker.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    TextScale m_scale;
    TextScalePicker *m_picker;
    QWidget *m_check;
};

} // namespace

TextScalePicker::TextScalePicker(TextScale selection, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
{
    setFixedWidth(Width);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Margin, Margin, Margin, Margin);
    stack->setSpacing(16);
    stack->addWidget(new KYLabel(QStringLiteral("文字の大きさを選んでください"),
        VOVezozDesign::font(20, QFont::DemiBold),
        VOVezozDesign::primary(),
        this));
    stack->addWidget(
        new KYLabel(QStringLiteral("あとから、メニューの「表示」→「文字の大きさ」で変えられます。"),
            VOVezozDesign::font(12),
            VOVezozDesign::muted(),
            this));
    auto *cards = new QHBoxLayout;
    cards->setSpacing(CardSpacing);
    for (TextScale scale : TextScales::all()) {
        auto *card = new SampleCard(scale, this);
        m_cards.append(card);
        cards->addWidget(card, 1, Qt::AlignVCenter);
    }
    stack->addLayout(cards);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_confirm = new KYButton(QStringLiteral("この大きさで始める"), true, this);
    buttons->addWidget(m_confirm);
    stack->addLayout(buttons);
    connect(m_confirm, &QAbstractButton::clicked, this, &TextScalePicker::confirm);
    // Return and Enter both confirm, but only while the focus is on the picker or one of its
    // children.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &TextScalePicker::confirm);
    }
}

void TextScalePicker::setSelection(TextScale selection)
{
    // Picking the card already selected does nothing: no refresh and no selectionChanged.
    if (m_selection == selection)
        return;
    m_selection = selection;
    for (QWidget *card : m_cards)
        static_cast<SampleCard *>(card)->refresh();
    emit selectionChanged(selection);
}

QWidget *TextScalePicker::card(TextScale scale) const
{
    // indexOf gives the position in all(), which is the order the cards were appended; value()
    // gives null for an index outside the list.
    return m_cards.value(TextScales::all().indexOf(scale));
}

void TextScalePicker::confirm()
{
    // The size is stored before done is emitted, so anything reacting to done already sees it in
    // force.
    TextScales::choose(m_selection);
    emit done();
}

void TextScalePicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), VOVezozDesign::background().resolve(this));
}
