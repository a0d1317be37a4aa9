/*
 * Saves each visible top-level window larger than 40 by 40 as a PNG in the current folder. For
 * each one it prints a line with the path, class, frame, active state and title.
 */
#include "app/SelfShot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace SelfShot {

void save(const QString &prefix)
{
    // Counts only saved windows, so the file numbers have no gaps.
    int number = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->width() <= 40 || window->height() <= 40)
            continue;
        const QString path = QDir::current().absoluteFilePath(
            prefix + u'-' + QString::number(number++) + QStringLiteral(".png"));
        window->grab().save(path, "PNG");
        const QRect frame = window->frameGeometry();
        std::printf("self-shot %s %s (%d, %d, %d, %d) key=%s title=%s\n",
            qPrintable(path),
            window->metaObject()->className(),
            frame.x(),
            frame.y(),
            frame.width(),
            frame.height(),
            window->isActiveWindow() ? "true" : "false",
            qPrintable(window->windowTitle()));
    }
    // Flushed so the lines reach a piped standard output before the caller reads it.
    std::fflush(stdout);
}

} // namespace SelfShot
