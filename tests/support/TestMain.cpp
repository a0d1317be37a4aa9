#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    // Widget tests run without a display; a test run must never open real windows.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
