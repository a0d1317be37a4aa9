/*
 * Supplies the shared not-found text, and makes the fallback bridge answer every operation with it
 * as an error.
 */
#include "agents/approval/TerminalBridge.h"

QString TerminalBridge::chatNotFoundText()
{
    return QStringLiteral("このチャットが VO REZARA のどのプロジェクトにあるか見つかりません");
}

// Ignores its arguments and calls reply once, synchronously, before returning.
void UnavailableTerminalBridge::open(
    const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply)
{
    reply(chatNotFoundText(), true);
}

void UnavailableTerminalBridge::send(
    const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply)
{
    reply(chatNotFoundText(), true);
}

void UnavailableTerminalBridge::read(
    const ChatLocation &, const QUuid &, const QJsonObject &, TerminalAnswer reply)
{
    reply(chatNotFoundText(), true);
}
