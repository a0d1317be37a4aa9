/*
 * Decides whether to offer the one-time browser tip. It returns false when the "tip.chrome.done"
 * default is set, the chat already has chrome, its agent is not Claude, or it already has a chrome
 * hint. Otherwise it finds the latest user item and returns true if that text holds a prompt
 * phrase, or if any assistant item after it holds a reply phrase. Matching is a case-insensitive
 * substring search.
 */
#include "chat/input/ChromeTip.h"

#include "agents/session/ChatSession.h"
#include "platform/Defaults.h"

namespace ChromeTip {

namespace {

    // Checked only against the text of the most recent user item.
    const char16_t *const kPromptPhrases[] = {u"ブラウザで",
        u"ブラウザを操作",
        u"ブラウザ操作",
        u"Chrome で",
        u"Chromeで",
        u"chrome で",
        u"ログインして",
        u"ログインした状態",
        u"画面を操作",
        u"サイトを操作",
        u"フォームに入力",
        u"ボタンを押して",
        u"クリックして"};

    // Checked only against assistant items that come after the most recent user item; case is
    // ignored, so the English entries match any capitalisation.
    const char16_t *const kReplyPhrases[] = {u"ブラウザを操作でき",
        u"ブラウザの操作はでき",
        u"ブラウザを開けません",
        u"ログインが必要",
        u"ログインしないと",
        u"ログインが要る",
        u"ログインできません",
        u"Chrome を操作",
        u"Chromeを操作",
        u"実際のブラウザ",
        u"can't access",
        u"cannot access",
        u"requires login",
        u"browser access"};

    // The array size is a template parameter so the range-for covers the whole table; it stops at
    // the first substring hit.
    template <size_t N> bool containsAny(const QString &text, const char16_t *const (&phrases)[N])
    {
        for (const char16_t *phrase : phrases) {
            if (text.contains(QStringView(phrase), Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

} // namespace

bool shouldOffer(const ChatSession &chat)
{
    if (Defaults::shared()->boolValue(QStringLiteral("tip.chrome.done")) || chat.chrome()
        || chat.agent() != AgentKind::Claude || chat.chromeHint())
        return false;
    const QList<ChatItem> &items = chat.items();
    // Walks back from the end to the latest user item, e.g. kinds [User, Assistant, Assistant]
    // give user = 0; with no user item it ends at -1.
    qsizetype user = items.size() - 1;
    while (user >= 0 && items.at(user).kind != ChatItem::Kind::User)
        --user;
    if (user < 0)
        return false;
    if (containsAny(items.at(user).text, kPromptPhrases))
        return true;
    // Only replies to the latest prompt count, so an older exchange cannot trigger the tip.
    for (qsizetype i = user + 1; i < items.size(); ++i) {
        if (items.at(i).kind == ChatItem::Kind::Assistant
            && containsAny(items.at(i).text, kReplyPhrases))
            return true;
    }
    return false;
}

} // namespace ChromeTip
