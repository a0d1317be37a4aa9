#pragma once

#include "agents/model/AgentKind.h"

#include <QWidget>

// An agent tool's icon, square, in the foreground colour of where it sits.
class AgentIcon : public QWidget
{
    Q_OBJECT
public:
    AgentIcon(AgentKind kind, int size, QWidget *parent = nullptr);

    AgentKind kind() const { return m_kind; }
    void setKind(AgentKind kind);
    int iconSize() const { return m_size; }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentKind m_kind;
    int m_size;
};
