/*
 * Declares a push button whose look and size come entirely from a KYButtonStyle.
 */
#pragma once

#include "app/KYButtonStyle.h"

#include <QAbstractButton>

// A push button drawn in KYButtonStyle.
class KYButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KYButton(const QString &text, bool prominent = false, QWidget *parent = nullptr);

    const KYButtonStyle &buttonStyle() const { return m_style; }
    void setProminent(bool prominent);

    QSize sizeHint() const override;
    // The minimum equals the hint, so layouts never squeeze the label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KYButtonStyle m_style;
};
