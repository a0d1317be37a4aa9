#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The user's choices of order and navigation, each stored as its text value under one key of
// the defaults store. A missing or foreign stored text reads as the first case.

enum class ProjectOrder { Recent, Manual, Alphabetical };
enum class SwitchOrder { List, Recent, Switcher };
enum class SwitcherOrder { Recent, Project };
enum class LinkTarget { Auto, External, InternalBrowser };

namespace DisplayPreferences {

inline const QString ProjectOrderKey = QStringLiteral("projectOrder");
inline const QString SwitchOrderKey = QStringLiteral("switchOrder");
inline const QString SwitcherOrderKey = QStringLiteral("switcherOrder");
inline const QString LinkTargetKey = QStringLiteral("linkTarget");

// Every case, in the order the menus list them.
QList<ProjectOrder> allProjectOrders();
QList<SwitchOrder> allSwitchOrders();
QList<SwitcherOrder> allSwitcherOrders();
QList<LinkTarget> allLinkTargets();

// The choice each key stands for while the user has made none, for the defaults store.
QJsonObject declaredDefaults();

QString rawValue(ProjectOrder order);
QString rawValue(SwitchOrder order);
QString rawValue(SwitcherOrder order);
QString rawValue(LinkTarget target);

std::optional<ProjectOrder> projectOrderFromRaw(const QString &raw);
std::optional<SwitchOrder> switchOrderFromRaw(const QString &raw);
std::optional<SwitcherOrder> switcherOrderFromRaw(const QString &raw);
std::optional<LinkTarget> linkTargetFromRaw(const QString &raw);

ProjectOrder currentProjectOrder();
SwitchOrder currentSwitchOrder();
SwitcherOrder currentSwitcherOrder();
LinkTarget currentLinkTarget();

// Whether a link opens in the built-in browser under the stored link target: in "auto" file
// links and links to this machine or the local network (by host text, never resolved) do.
bool useInternal(const QUrl &url);

} // namespace DisplayPreferences
