#pragma once

#include <QWidget>

// A one-point line in the divider colour: vertical spans the offered height, horizontal the
// offered width.
class KYPanelDivider : public QWidget
{
    Q_OBJECT
public:
    explicit KYPanelDivider(bool vertical, QWidget *parent = nullptr);

    bool isVertical() const { return m_vertical; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_vertical;
};
