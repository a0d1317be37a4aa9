#pragma once

#include "agents/model/ChatItem.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <optional>

// The guess of the user's next message after a turn: one short `claude -p` run beside the chat,
// fed a fixed instruction and the end of the last exchange. Every failure just gives nothing.
namespace NextSuggestion {

enum class Model { Haiku, Sonnet, Opus };
QList<Model> allModels();
QString rawValue(Model model);
// "suggestModel"; sonnet when unset or unknown.
Model currentModel();
// "suggestNext"; on when unset or not a boolean.
bool enabled();

// The prompt for the newest exchange, or nothing when it has no assistant text.
std::optional<QString> prompt(const QList<ChatItem> &items);
// The suggestion inside the model's raw output, or nothing.
std::optional<QString> clean(const QString &output);
QStringList arguments(Model model);

constexpr int DelayMs = 4000;
constexpr int TimeLimitMs = 60000;

} // namespace NextSuggestion

// One run of the model. It never blocks the GUI thread; it is killed with its process group when
// it is destroyed (the chat moved on) or after the time limit.
class SuggestionRun : public QObject
{
    Q_OBJECT
public:
    SuggestionRun(const QString &claude,
        const QString &directory,
        const QString &prompt,
        QObject *parent = nullptr);
    ~SuggestionRun() override;
    void start();

signals:
    // Emitted once; nothing when the run failed, timed out or its output was rejected.
    void finished(const std::optional<QString> &suggestion);

private:
    void finish(const std::optional<QString> &suggestion);
    void killGroup();

    QProcess m_process;
    QTimer m_limit;
    QByteArray m_prompt;
    QByteArray m_output;
    bool m_done = false;
};
