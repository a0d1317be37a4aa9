#pragma once

#include <QWidget>

class QHBoxLayout;

// A sidebar row: padded, full width, tinted with an accent bar when selected; a click anywhere
// in it, empty space included, counts.
class KYSidebarRow : public QWidget
{
    Q_OBJECT
public:
    explicit KYSidebarRow(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QHBoxLayout *row() const { return m_row; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QHBoxLayout *m_row;
    bool m_selected = false;
    bool m_pressed = false;
};
