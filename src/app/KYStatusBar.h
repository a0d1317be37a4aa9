#pragma once

#include <QWidget>

class QHBoxLayout;

// The 24-point strip under a window: a leading and a trailing part and the link to the
// maker's site. Its parts inherit an 11.5-point font and the muted colour unless they set
// their own.
class KYStatusBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 24;
    static constexpr double FontPoints = 11.5;

    KYStatusBar(QWidget *leading, QWidget *trailing, QWidget *parent = nullptr);

    QWidget *leading() const { return m_leading; }
    QWidget *trailing() const { return m_trailing; }
    // Replaces a part; the old one is deleted.
    void setLeading(QWidget *leading);
    void setTrailing(QWidget *trailing);
    QWidget *websiteLink() const { return m_link; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void replace(QWidget *&slot, QWidget *widget);
    void refreshColors();

    QHBoxLayout *m_row;
    QWidget *m_leading;
    QWidget *m_trailing;
    QWidget *m_link;
};
