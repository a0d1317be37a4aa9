#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class Workspace;

// Shown while the window has no project: an invitation to add one, with a drop area for
// folders covering the whole view.
class EmptyWorkspace : public QWidget
{
    Q_OBJECT
public:
    static constexpr double SymbolPoints = 34.0;
    static constexpr double TitlePoints = 13.0;
    static constexpr double HintPoints = 11.0;
    static constexpr int Spacing = 14;

    explicit EmptyWorkspace(Workspace &workspace, QWidget *parent = nullptr);

    // The folders among dropped URLs, in the dropped order.
    static QStringList folders(const QList<QUrl> &urls);
    // Adds each folder as a project; true when there was at least one.
    bool dropUrls(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Workspace &m_workspace;
};
