// Permission requests of the agent, answered by the user in the chat.
#include "agents/session/ChatSession.h"

#include "agents/runners/DescribeTool.h"

void ChatSession::requestApproval(
    const QString &tool, const QJsonObject &input, ApprovalAnswer reply)
{
    const ChatItem item = ChatItem::approval(tool, describeTool(input, m_directory).detail);
    m_pendingApprovals.insert(item.id, std::move(reply));
    appendItem(item);
    setWaitingApproval(true);
    emit nudged();
    emit attentionChanged();
}

void ChatSession::answer(const QUuid &item, ChatItem::ApprovalState state)
{
    // Taken out before it is called: every request is answered exactly once.
    const ApprovalAnswer reply = m_pendingApprovals.take(item);
    if (!reply)
        return;
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Approval)
        return;
    ChatItem answered = m_items.at(index);
    answered.approvalState = state;
    replaceItem(index, answered);
    if (state == ChatItem::ApprovalState::Denied)
        reply(false,
            QStringLiteral("使う人が拒否しました。別のやり方を考えるか、理由を聞いてください"));
    else
        reply(true, std::nullopt);
    setWaitingApproval(!m_pendingApprovals.isEmpty());
    emit attentionChanged();
    save();
}

void ChatSession::denyAllPending()
{
    const QList<QUuid> waiting = m_pendingApprovals.keys();
    for (const QUuid &item : waiting)
        answer(item, ChatItem::ApprovalState::Denied);
}
