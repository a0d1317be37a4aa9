// The reference for the start-up benchmark: a plain Qt widgets window of the same size that
// reports its first paint the same way, with nothing of ours in it.
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        const bool result = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest && !m_painted) {
            m_painted = true;
            std::printf("first-paint\n");
            std::fflush(stdout);
        }
        return result;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(1440, 900);
    window.show();
    return app.exec();
}
