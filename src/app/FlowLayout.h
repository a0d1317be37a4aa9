#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

// Places items left to right at their preferred sizes and wraps them into rows; the spacing
// separates both neighbours and rows. The first item of a row is never pushed further, so an
// item wider than the space has a row of its own and overflows it.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal flowSpacing() const { return m_spacing; }
    void setFlowSpacing(qreal spacing);

    // The size the items need within an available width (infinity: one row). The width is
    // clamped to the available one even when an item overflows it.
    static QSizeF measure(const QList<QSizeF> &sizes, qreal spacing, qreal availableWidth);
    // Each item's rectangle within the bounds.
    static QList<QRectF> place(const QList<QSizeF> &sizes, qreal spacing, const QRectF &bounds);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    QList<QSizeF> idealSizes(const QList<QLayoutItem *> &items) const;

    QList<QLayoutItem *> m_items;
    qreal m_spacing;
};
