#pragma once

#include "app/DynamicColor.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

// A 22-point square button showing a symbol in the muted colour, with a tooltip.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int Side = 22;
    static constexpr double BaseSymbolPoints = 12.0;

    IconButton(const QString &systemName,
        const QString &help,
        std::function<void()> action = {},
        QWidget *parent = nullptr);

    QString systemName() const { return m_systemName; }
    void setSystemName(const QString &name);
    // The symbol's colour; muted unless set (a toggle shows primary while it is on).
    void setForeground(const DynamicColor &color);
    DynamicColor foreground() const;
    // The symbol's size in points: 12 scaled by the text scale.
    static double symbolPoints();

    QSize sizeHint() const override { return {Side, Side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_systemName;
    std::optional<DynamicColor> m_foreground;
};
