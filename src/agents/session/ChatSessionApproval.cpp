// Permission requests of the agent: answered at once when harmless or allowed for the project,
// otherwise shown as a card until the user (or the end of the turn) decides.
#include "agents/session/ChatSession.h"

#include "agents/approval/TerminalTools.h"
#include "agents/runners/DescribeTool.h"
#include "agents/session/ProjectPermissions.h"
#include "agents/session/SafeCommand.h"
#include "agents/session/SessionAlerts.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int ReminderMs = 6000;

const QString &deniedMessage()
{
    static const QString message =
        u"使う人が拒否しました。別のやり方を考えるか、理由を聞いてください"_s;
    return message;
}

} // namespace

void ChatSession::requestApproval(
    const QString &tool, const QJsonObject &input, ApprovalAnswer reply)
{
    if (!reply)
        return;
    // Nobody is left to answer a card of a chat that has shut down.
    if (m_shutDown) {
        reply(false, std::nullopt);
        return;
    }
    const QString detail = describeTool(input, m_directory).detail;
    if (ProjectPermissions(m_directory).allows(tool, detail)
        || SafeCommand::isReadOnly(tool, detail)
        || TerminalTools::askedElsewhere().contains(tool)) {
        reply(true, std::nullopt);
        return;
    }

    const ChatItem item = ChatItem::approval(tool, detail);
    m_pendingApprovals.insert(item.id, std::move(reply));
    appendItem(item);
    setWaitingApproval(true);
    emit nudged();

    // The reminder is set up on first use; every new request restarts its rhythm. It stops
    // itself at the first tick with nothing left waiting.
    if (m_approvalTimer.interval() != ReminderMs) {
        m_approvalTimer.setInterval(ReminderMs);
        // A coarse timer may fire up to 5% early; the reminder keeps its six seconds.
        m_approvalTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_approvalTimer, &QTimer::timeout, this, [this] {
            if (m_waitingApproval)
                emit nudged();
            else
                m_approvalTimer.stop();
        });
    }
    m_approvalTimer.start();

    emit attentionChanged();
    SessionAlerts::requestAttention();
}

void ChatSession::answer(const QUuid &item, ChatItem::ApprovalState state)
{
    // "Waiting" is not an answer (a paired device can send it); it must neither allow nor use
    // up the request.
    if (state == ChatItem::ApprovalState::Waiting)
        return;
    // Taken out before it is called: every request is answered exactly once.
    const ApprovalAnswer reply = m_pendingApprovals.take(item);
    if (!reply)
        return;
    const qsizetype index = indexOf(item);
    if (index < 0 || m_items.at(index).kind != ChatItem::Kind::Approval) {
        // The card is gone; the agent still gets an answer rather than waiting forever.
        reply(false, deniedMessage());
        setWaitingApproval(!m_pendingApprovals.isEmpty());
        emit attentionChanged();
        return;
    }

    ChatItem answered = m_items.at(index);
    answered.approvalState = state;
    replaceItem(index, answered);

    ProjectPermissions permissions(m_directory);
    if (state == ChatItem::ApprovalState::Always) {
        if (const std::optional<QString> rule =
                ProjectPermissions::alwaysRule(answered.name, answered.detail))
            permissions.add(*rule);
    } else if (state == ChatItem::ApprovalState::AllTool) {
        permissions.add(answered.name);
    }

    if (state == ChatItem::ApprovalState::Denied)
        reply(false, deniedMessage());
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
