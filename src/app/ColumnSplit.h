#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class KYPanelDivider;

// Two views side by side with a draggable one-point divider. The left view's share of the
// width is a stored setting, so it survives restarts and every split with the same key
// follows it.
class ColumnSplit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LeftMinimum = 240;
    static constexpr int RightMinimum = 300;
    static constexpr int DividerWidth = 1;
    static constexpr int HandleWidth = 9;
    static constexpr qreal MinFraction = 0.2;
    static constexpr qreal MaxFraction = 0.8;

    ColumnSplit(QWidget *left,
        QWidget *right,
        const QString &key,
        qreal defaultFraction,
        QWidget *parent = nullptr);

    // The left view's width in a split of the given width. The stored fraction is used as it
    // is, also outside 0.2 to 0.8, and then held by the two minimums; below 541 points the
    // fraction is set aside and the left view keeps 240/540 of the width.
    static int leftWidth(qreal width, qreal fraction);

    QWidget *left() const { return m_left; }
    QWidget *right() const { return m_right; }
    QWidget *handle() const { return m_handle; }
    QString key() const { return m_key; }

    qreal fraction() const;
    void setFraction(qreal fraction);
    // The fraction when the current drag began; empty between drags.
    std::optional<qreal> dragStart() const { return m_dragStart; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void dragTo(qreal globalX);

    QWidget *m_left;
    QWidget *m_right;
    KYPanelDivider *m_divider;
    QWidget *m_handle;
    QString m_key;
    qreal m_default;
    std::optional<qreal> m_dragStart;
    std::optional<qreal> m_pressX; // global x where the pointer went down on the handle
    bool m_dragging = false;
};
