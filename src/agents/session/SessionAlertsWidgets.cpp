/*
 * Installs widget versions of both alert hooks. Attention alerts every visible top-level window,
 * but only while the application is inactive. Errors open a warning box over the active window.
 */
#include "agents/session/SessionAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

void SessionAlerts::installWidgetHooks()
{
    setAttentionHook([] {
        if (QApplication::applicationState() == Qt::ApplicationActive)
            return;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isWindow() && window->isVisible())
                QApplication::alert(window);
        }
    });
    setErrorHook([](const QString &message) {
        QMessageBox box(QMessageBox::Warning,
            QString(),
            message,
            QMessageBox::Ok,
            QApplication::activeWindow());
        box.exec();
    });
}
