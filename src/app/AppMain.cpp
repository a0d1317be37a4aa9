#include "app/AppMain.h"

#include "app/AppAppearanceMode.h"
#include "app/Appearance.h"
#include "app/QuitSignals.h"
#include "app/SelfShot.h"
#include "app/SingleInstance.h"
#include "app/VORezaraApp.h"
#include "app/VOVezozDesign.h"
#include "app/WindowRoot.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Timing and documentation runs: report the first painted window, and picture it.
void watchFirstPaint(WindowRoot *window)
{
    const bool report = qgetenv("VOREZARA_REPORT_FIRST_PAINT") == "1";
    const QString shot = qEnvironmentVariable("VOREZARA_SELF_SHOT");
    if (!report && shot.isEmpty())
        return;
    QObject::connect(window, &WindowRoot::firstPainted, window, [report, shot] {
        if (report) {
            std::printf("first-paint\n");
            std::fflush(stdout);
        }
        if (!shot.isEmpty())
            QTimer::singleShot(500, qApp, [shot] { SelfShot::save(shot); });
    });
}

} // namespace

int runWindowedApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VO REZARA"));
    QApplication::setDesktopFileName(QStringLiteral("vorezara"));
    // Closing the last window is decided by the delegate, not by Qt.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a later launch hands its arguments over and goes, before it has
    // read or written anything of the user's.
    SingleInstance instance;
    if (!instance.acquire()) {
        const QStringList arguments = QApplication::arguments().mid(1);
        if (SingleInstance::handOver(arguments))
            return 0;
        std::fprintf(stderr, "VO REZARA: 動いている VO REZARA に渡せませんでした\n");
        return 1;
    }

    Appearance::apply(Appearance::current());
    VOVezozDesign::installApplicationFont();

    QuitSignals quitSignals;
    VORezaraApp scene(&instance);
    QObject::connect(&quitSignals, &QuitSignals::received, &scene, [&scene](int) {
        // Told to end by the system or a terminal: no questions, but nothing is lost.
        scene.delegate().terminate();
    });
    scene.launch();
    if (WindowRoot *main = scene.windows().value(0))
        watchFirstPaint(main);
    return app.exec();
}
