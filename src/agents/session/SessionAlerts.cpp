/*
 * Keeps the two hooks in function-local statics and forwards each alert to its hook. With no hook
 * installed a call does nothing, and setting a hook replaces the previous one.
 */
#include "agents/session/SessionAlerts.h"

namespace {

SessionAlerts::AttentionHook &attentionHook()
{
    static SessionAlerts::AttentionHook hook;
    return hook;
}

SessionAlerts::ErrorHook &errorHook()
{
    static SessionAlerts::ErrorHook hook;
    return hook;
}

} // namespace

void SessionAlerts::setAttentionHook(AttentionHook hook)
{
    attentionHook() = std::move(hook);
}

void SessionAlerts::setErrorHook(ErrorHook hook)
{
    errorHook() = std::move(hook);
}

void SessionAlerts::requestAttention()
{
    if (attentionHook())
        attentionHook()();
}

void SessionAlerts::showError(const QString &message)
{
    if (errorHook())
        errorHook()(message);
}
