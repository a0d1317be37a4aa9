#pragma once

#include "app/TextScale.h"

#include <QList>
#include <QWidget>

class KYButton;

// The first-run sheet that asks for the text size. Each card shows its size as it would look;
// a click only highlights a card, the button (or Return) applies the highlighted size.
class TextScalePicker : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Width = 760;
    static constexpr int Margin = 26;
    static constexpr int CardSpacing = 12;

    explicit TextScalePicker(TextScale selection = TextScale::Normal, QWidget *parent = nullptr);

    TextScale selection() const { return m_selection; }
    void setSelection(TextScale selection);
    QWidget *card(TextScale scale) const;
    KYButton *confirmButton() const { return m_confirm; }

    // Applies the selection through TextScales::choose, then reports done.
    void confirm();

signals:
    void selectionChanged(TextScale selection);
    void done();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextScale m_selection;
    QList<QWidget *> m_cards; // small, normal, large
    KYButton *m_confirm;
};
