#pragma once

#include <QString>

#include <functional>

// What a chat asks of the user interface without linking it: drawing the user's attention to
// a new approval card, and showing a failure that the user has to acknowledge. The windows
// install the widget versions at start (installWidgetHooks); without them nothing is shown,
// which keeps the core and its tests free of dialogs.
namespace SessionAlerts {

using AttentionHook = std::function<void()>;
using ErrorHook = std::function<void(const QString &message)>;

void setAttentionHook(AttentionHook hook);
void setErrorHook(ErrorHook hook);

// An approval card is waiting; the hook alerts only while the application is not active.
void requestAttention();
// Shown as a modal alert with the message.
void showError(const QString &message);

// Defined in the widget library: bounces the windows with QApplication::alert when the
// application is not active, and shows errors in a message box.
void installWidgetHooks();

} // namespace SessionAlerts
