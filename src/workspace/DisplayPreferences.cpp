/*
 * Converts each display-preference enum to and from the text kept in the defaults store, using one
 * table per enum. The same table drives listing every case, turning a case into text and parsing
 * text back, so a table's row order is the order callers get from the all* lists. The current*
 * readers fetch the stored text and fall back to a fixed case when it is missing, is not a string
 * or matches no row. useInternal builds on the link target to choose the browser for a URL.
 */
#include "workspace/DisplayPreferences.h"

#include "platform/Defaults.h"

#include <array>
#include <utility>

namespace {

// Linear scan with an exact, case-sensitive comparison, so "Recent" does not match "recent" and
// yields nothing.
template <typename E, size_t N>
std::optional<E> fromRaw(
    const std::array<std::pair<E, const char16_t *>, N> &table, const QString &raw)
{
    for (const auto &[value, text] : table) {
        if (raw == QStringView(text))
            return value;
    }
    return std::nullopt;
}

template <typename E, size_t N>
QString toRaw(const std::array<std::pair<E, const char16_t *>, N> &table, E value)
{
    for (const auto &[v, text] : table) {
        if (v == value)
            return QString::fromUtf16(text);
    }
    // Reached only for a value that has no row in the table; the result is then an empty string.
    return QString();
}

const std::array<std::pair<ProjectOrder, const char16_t *>, 3> kProjectOrders{{
    {ProjectOrder::Recent, u"recent"},
    {ProjectOrder::Manual, u"manual"},
    {ProjectOrder::Alphabetical, u"alphabetical"},
}};
const std::array<std::pair<SwitchOrder, const char16_t *>, 3> kSwitchOrders{{
    {SwitchOrder::List, u"list"},
    {SwitchOrder::Recent, u"recent"},
    {SwitchOrder::Switcher, u"switcher"},
}};
const std::array<std::pair<SwitcherOrder, const char16_t *>, 2> kSwitcherOrders{{
    {SwitcherOrder::Recent, u"recent"},
    {SwitcherOrder::Project, u"project"},
}};
const std::array<std::pair<LinkTarget, const char16_t *>, 3> kLinkTargets{{
    {LinkTarget::Auto, u"auto"},
    {LinkTarget::External, u"external"},
    {LinkTarget::InternalBrowser, u"internalBrowser"},
}};

template <typename E, size_t N>
QList<E> cases(const std::array<std::pair<E, const char16_t *>, N> &table)
{
    QList<E> all;
    for (const auto &entry : table)
        all.append(entry.first);
    return all;
}

// A stored number, boolean or missing key all come back as an empty string, which matches no row,
// so the caller's fallback applies.
QString stored(const QString &key)
{
    const QJsonValue value = Defaults::shared()->value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

namespace DisplayPreferences {

QList<ProjectOrder> allProjectOrders()
{
    return cases(kProjectOrders);
}
QList<SwitchOrder> allSwitchOrders()
{
    return cases(kSwitchOrders);
}
QList<SwitcherOrder> allSwitcherOrders()
{
    return cases(kSwitcherOrders);
}
QList<LinkTarget> allLinkTargets()
{
    return cases(kLinkTargets);
}

// These defaults are the same cases the current* readers below fall back to.
QJsonObject declaredDefaults()
{
    return {
        {ProjectOrderKey, rawValue(ProjectOrder::Recent)},
        {SwitchOrderKey, rawValue(SwitchOrder::List)},
        {SwitcherOrderKey, rawValue(SwitcherOrder::Recent)},
        {LinkTargetKey, rawValue(LinkTarget::Auto)},
    };
}

QString rawValue(ProjectOrder order)
{
    return toRaw(kProjectOrders, order);
}
QString rawValue(SwitchOrder order)
{
    return toRaw(kSwitchOrders, order);
}
QString rawValue(SwitcherOrder order)
{
    return toRaw(kSwitcherOrders, order);
}
QString rawValue(LinkTarget target)
{
    return toRaw(kLinkTargets, target);
}

std::optional<ProjectOrder> projectOrderFromRaw(const QString &raw)
{
    return fromRaw(kProjectOrders, raw);
}
std::optional<SwitchOrder> switchOrderFromRaw(const QString &raw)
{
    return fromRaw(kSwitchOrders, raw);
}
std::optional<SwitcherOrder> switcherOrderFromRaw(const QString &raw)
{
    return fromRaw(kSwitcherOrders, raw);
}
std::optional<LinkTarget> linkTargetFromRaw(const QString &raw)
{
    return fromRaw(kLinkTargets, raw);
}

ProjectOrder currentProjectOrder()
{
    return projectOrderFromRaw(stored(ProjectOrderKey)).value_or(ProjectOrder::Recent);
}
SwitchOrder currentSwitchOrder()
{
    return switchOrderFromRaw(stored(SwitchOrderKey)).value_or(SwitchOrder::List);
}
SwitcherOrder currentSwitcherOrder()
{
    return switcherOrderFromRaw(stored(SwitcherOrderKey)).value_or(SwitcherOrder::Recent);
}
LinkTarget currentLinkTarget()
{
    return linkTargetFromRaw(stored(LinkTargetKey)).value_or(LinkTarget::Auto);
}

bool useInternal(const QUrl &url)
{
    // An explicit choice decides for every URL; only Auto goes on to the host checks.
    switch (currentLinkTarget()) {
    case LinkTarget::InternalBrowser:
        return true;
    case LinkTarget::External:
        return false;
    case LinkTarget::Auto:
        break;
    }
    if (url.isLocalFile())
        return true;
    const QString host = url.host(QUrl::FullyEncoded);
    return host == u"localhost" || host == u"127.0.0.1" || host == u"0.0.0.0"
        || host.endsWith(u".local") || host.startsWith(u"192.168.") || host.startsWith(u"10.");
}

} // namespace DisplayPreferences
