#pragma once

#include <QWidget>

// A section heading: 11-point medium text in the muted colour, not scaled with the text size.
class KYSectionLabel : public QWidget
{
    Q_OBJECT
public:
    static constexpr double FontPoints = 11.0;

    explicit KYSectionLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    static QMargins padding() { return {12, 10, 12, 4}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
