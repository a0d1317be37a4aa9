#include "app/AppMain.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int runWindowedApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VO REZARA"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VO REZARA"));
    window.setCentralWidget(new QLabel(QStringLiteral("VO REZARA"), &window));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
