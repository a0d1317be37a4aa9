#pragma once

#include <QObject>
#include <QPointer>

class Workspace;

// The one Control-Tab switcher of the process. The panel shows itself on `requested` and
// loads its cards from `workspace()`.
class Switcher : public QObject
{
    Q_OBJECT
public:
    static Switcher *shared();

    // One Control-Tab (forward) or Control-Shift-Tab press for this window.
    void handle(bool forward, Workspace *workspace);
    Workspace *workspace() const { return m_workspace; }

signals:
    void requested(bool forward);

private:
    Switcher() = default;
    QPointer<Workspace> m_workspace;
};
