#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class ContentView;
class Workspace;

// One window: its own workspace (made for the project it was opened for, or none for the main
// window) and the content view showing it. The workspace lives exactly as long as the window.
class WindowRoot : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MinimumHeight = 600;
    static constexpr QSize DefaultSize{1440, 900};

    explicit WindowRoot(const std::optional<QUuid> &focus, QWidget *parent = nullptr);
    ~WindowRoot() override;

    std::optional<QUuid> focus() const { return m_focus; }
    Workspace &workspace() const { return *m_workspace; }
    ContentView *content() const { return m_content; }

    // Brings the window to the front with the keyboard.
    void bringToFront();

    // Decides what the close button does; the application installs it. Unset: close.
    // Returning false keeps the window open.
    static std::function<bool(WindowRoot *window)> &closeHandler();

signals:
    // The first paint of the window (start-up timing).
    void firstPainted();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::optional<QUuid> m_focus;
    Workspace *m_workspace;
    ContentView *m_content;
    bool m_painted = false;
};
