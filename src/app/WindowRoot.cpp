/*
 * Hosts one workspace and its content view in a window that deletes itself when closed. Every
 * close goes through one shared handler that may refuse it, and the window signals its first paint
 * once.
 */
#include "app/WindowRoot.h"

#include "app/BrandPixels.h"
#include "app/ContentView.h"
#include "workspace/Workspace.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

WindowRoot::WindowRoot(const std::optional<QUuid> &focus, QWidget *parent)
    : QWidget(parent)
    , m_focus(focus)
    , m_workspace(new Workspace(focus, this))
{
    // Deleting on close is what turns the application's QPointer to this window into null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("VO REZARA"));
    setWindowIcon(BrandPixels::appIcon());
    setMinimumHeight(MinimumHeight);
    m_workspace->setWindow(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new ContentView(*m_workspace, this);
    layout->addWidget(m_content);

    // The default 1440 by 900 is shrunk to the screen's available area, then grown back to at
    // least the minimum size hint.
    QSize size = DefaultSize;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size.expandedTo(minimumSizeHint()));
}

WindowRoot::~WindowRoot() = default;

std::function<bool(WindowRoot *)> &WindowRoot::closeHandler()
{
    static std::function<bool(WindowRoot *)> handler;
    return handler;
}

void WindowRoot::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void WindowRoot::closeEvent(QCloseEvent *event)
{
    // With no handler installed, every close is accepted.
    if (closeHandler() && !closeHandler()(this)) {
        event->ignore();
        return;
    }
    event->accept();
}

bool WindowRoot::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // The base class handles the event first; the first update request seen while visible emits
    // once, and m_painted keeps it from repeating.
    if (event->type() == QEvent::UpdateRequest && !m_painted && isVisible()) {
        m_painted = true;
        emit firstPainted();
    }
    return result;
}
