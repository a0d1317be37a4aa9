#pragma once

#include <QWidget>

class QHBoxLayout;

// A panel's 40-point tool row: items left-aligned, 10 points apart, a divider underneath.
class KYToolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 40;

    explicit KYToolbar(QWidget *parent = nullptr);

    // Items are added before the trailing stretch, so the row stays aligned to the left.
    void addWidget(QWidget *widget);
    QHBoxLayout *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};
