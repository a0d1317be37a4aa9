/*
 * Builds the view shown while there is no project: a centred symbol, a title, a hint and a button
 * that sets the Workspace's show-open-project flag, stacked between two stretches. Dropped URLs
 * that name local directories become absolute paths, and each is added to the Workspace as a
 * project. Drag entry accepts any URL payload, while the drop itself is accepted only when at
 * least one folder was found.
 */
#include "app/EmptyWorkspace.h"

#include "app/KYButton.h"
#include "app/KYLabel.h"
#include "app/Symbols.h"
#include "app/TextScale.h"
#include "app/VOVezozDesign.h"
#include "workspace/Workspace.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Draws a named symbol in the muted colour in a square sized in points rounded to whole pixels,
// resolving the colour on each paint so it follows the appearance.
class SymbolView : public QWidget
{
public:
    SymbolView(const QString &name, double points, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
    {
        // Rounds rather than truncates, so 40.8 points gives a 41-pixel square.
        const int side = qRound(points);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, rect(), m_name, VOVezozDesign::muted().resolve(this));
    }

private:
    QString m_name;
};

} // namespace

EmptyWorkspace::EmptyWorkspace(Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("emptyWorkspace"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(Spacing);
    // Together with the stretch at the end, this centres the stack vertically.
    layout->addStretch();
    auto *symbol =
        new SymbolView(QStringLiteral("folder.badge.plus"), TextScales::scaled(SymbolPoints), this);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(new KYLabel(QStringLiteral("プロジェクトのフォルダを追加してください"),
                          VOVezozDesign::scaledFont(TitlePoints),
                          VOVezozDesign::primary(),
                          this),
        0,
        Qt::AlignHCenter);
    layout->addWidget(new KYLabel(QStringLiteral("フォルダをここにドラッグしても追加できます"),
                          VOVezozDesign::scaledFont(HintPoints),
                          VOVezozDesign::muted(),
                          this),
        0,
        Qt::AlignHCenter);
    auto *open = new KYButton(QStringLiteral("プロジェクトを開く…"), true, this);
    open->setObjectName(QStringLiteral("openProjectButton"));
    connect(open, &KYButton::clicked, this, [this] { m_workspace.setShowOpenProject(true); });
    layout->addWidget(open, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QStringList EmptyWorkspace::folders(const QList<QUrl> &urls)
{
    QStringList result;
    for (const QUrl &url : urls) {
        // Non-file URLs are skipped, and paths that are not existing directories fail isDir and
        // are skipped too.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            result.append(info.absoluteFilePath());
    }
    return result;
}

bool EmptyWorkspace::dropUrls(const QList<QUrl> &urls)
{
    const QStringList found = folders(urls);
    for (const QString &folder : found)
        m_workspace.addProject(folder);
    return !found.isEmpty();
}

void EmptyWorkspace::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL payload is accepted here because telling folders apart needs the paths, so rejection
    // waits for the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EmptyWorkspace::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls() && dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}
