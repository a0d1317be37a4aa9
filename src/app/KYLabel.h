#pragma once

#include "app/DynamicColor.h"

#include <QLabel>

// Plain text in a kit colour that follows the appearance it is drawn in.
class KYLabel : public QLabel
{
    Q_OBJECT
public:
    KYLabel(const QString &text,
        const QFont &font,
        const DynamicColor &color,
        QWidget *parent = nullptr);

    DynamicColor color() const { return m_color; }
    void setColor(const DynamicColor &color);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshColor();

    DynamicColor m_color;
};
