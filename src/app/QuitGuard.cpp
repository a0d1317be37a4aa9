/*
 * Runs the quit dialogue. shouldTerminate calls decide, which asks at most three questions through
 * the workspace's ask hook and reads chat, unsaved-file and host state through the optional
 * Services callbacks. A file-level flag records a confirmed quit: ask sets it, setConfirmed lets
 * other code set it, and shouldTerminate clears it whenever quitting is refused.
 */
#include "app/QuitGuard.h"

#include "workspace/Workspace.h"

namespace QuitGuard {

namespace {

    bool confirmedFlag = false;

    int question(const QString &message, const QString &informative, const QStringList &buttons)
    {
        const auto &ask = Workspace::hooks().ask;
        // Returns -1 without a hook, which every caller treats as cancel. With no hook, quitting
        // proceeds only when already confirmed, with no chat running and nothing unsaved.
        return ask ? ask({message, informative, buttons}) : -1;
    }

    bool anyChatRunning()
    {
        return services().anyChatRunning && services().anyChatRunning();
    }

    bool decide()
    {
        const bool running = anyChatRunning();
        // The plain confirmation is skipped when a chat runs, because the running-chat question
        // that follows asks about quitting anyway.
        if (!confirmedFlag && !running && !ask())
            return false;
        if (running) {
            const int answer = question(QStringLiteral("AIが作業中です"),
                QStringLiteral("終了すると、いまの作業を止めます。"),
                {QStringLiteral("止めて終了"), QStringLiteral("キャンセル")});
            // Answers are button indices in list order: 0 stops and quits, anything else,
            // including -1, stays open.
            if (answer != 0)
                return false;
        }
        const QStringList unsaved =
            services().unsavedNames ? services().unsavedNames() : QStringList();
        if (unsaved.isEmpty())
            return true;
        const int answer = question(QStringLiteral("保存していないファイルがあります"),
            unsaved.join(QStringLiteral("、")),
            {QStringLiteral("保存して終了"),
                QStringLiteral("キャンセル"),
                QStringLiteral("保存せずに終了")});
        switch (answer) {
        case 0:
            // Quits only when saving reports success; an unset saveAll counts as success.
            return !services().saveAll || services().saveAll();
        case 2:
            return true;
        default:
            return false;
        }
    }

} // namespace

Services &services()
{
    static Services instance;
    return instance;
}

bool confirmed()
{
    return confirmedFlag;
}

void setConfirmed(bool confirmed)
{
    confirmedFlag = confirmed;
}

bool ask()
{
    QString informative = QStringLiteral("チャットとターミナルは、次に開いたときに戻ります。動いて"
                                         "いるターミナルの処理は止まります。");
    if (services().hostMode && services().hostMode())
        informative += QStringLiteral(
            "\nこの Mac "
            "は親機（サーバー）なので、終了すると子機（クライアント）から使えなくなります。"
            "窓を閉じるだけなら、裏で動き続けます。");
    const int answer = question(QStringLiteral("VO REZARA を終了しますか？"),
        informative,
        {QStringLiteral("終了"), QStringLiteral("キャンセル")});
    if (answer != 0)
        return false;
    confirmedFlag = true;
    return true;
}

bool shouldTerminate()
{
    const bool quit = decide();
    // Clearing the flag on refusal makes the next quit attempt ask again.
    if (!quit)
        confirmedFlag = false;
    return quit;
}

} // namespace QuitGuard
