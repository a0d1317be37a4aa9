/*
 * Keeps each browser tab's model by identifier in shared pointers. For a tab put to sleep it keeps
 * only its last address, which model() replays through go() when the tab is made again.
 * BrowserModel turns typed text into a URL and emits addressChanged only when the encoded address
 * differs from the current one.
 */
#include "panes/BrowserStore.h"

#include <QRegularExpression>
#include <QUrlQuery>

BrowserModel::BrowserModel(const QUuid &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

std::optional<QUrl> BrowserModel::urlFromTyped(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Text that already names a scheme, or a file: or about: address, is taken as a URL as it
    // stands; an invalid one yields nothing.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(text).hasMatch() || text.startsWith(u"file:") || text.startsWith(u"about:")) {
        const QUrl url(text);
        return url.isValid() ? std::optional(url) : std::nullopt;
    }
    // Bare digits, up to five, become a port on localhost over http, for example 3000; the number
    // is not range-checked.
    static const QRegularExpression port(QStringLiteral("^[0-9]{1,5}$"));
    if (port.match(text).hasMatch())
        return QUrl(QStringLiteral("http://localhost:") + text);
    if (text.startsWith(u"localhost") || text.startsWith(u"127.0.0.1"))
        return QUrl(QStringLiteral("http://") + text);
    // A dot with no space is taken as a host and gets https in front; anything else, such as two
    // plain words, becomes a web search query.
    if (text.contains(u'.') && !text.contains(u' '))
        return QUrl(QStringLiteral("https://") + text);
    QUrl search(QStringLiteral("https://www.google.com/search"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), text);
    search.setQuery(query);
    return search;
}

void BrowserModel::go(const QString &typed)
{
    const std::optional<QUrl> url = urlFromTyped(typed);
    if (!url)
        return;
    // Comparing the fully encoded form keeps a repeat of the current address from emitting
    // addressChanged again.
    const QString address = url->toString(QUrl::FullyEncoded);
    if (address == m_address)
        return;
    m_address = address;
    emit addressChanged(m_address);
}

BrowserStore *BrowserStore::shared()
{
    static BrowserStore *instance = new BrowserStore;
    return instance;
}

BrowserModel *BrowserStore::model(const QUuid &id)
{
    // The returned pointer is owned by the store's shared pointer, which sleep, close and reset
    // drop.
    if (BrowserModel *model = existing(id))
        return model;
    auto model = std::make_shared<BrowserModel>(id);
    m_models.insert(id, model);
    // A sleeping address is taken out, so it is replayed once; an empty kept address leaves the
    // new model blank.
    if (m_sleeping.contains(id)) {
        const QString address = m_sleeping.take(id);
        if (!address.isEmpty())
            model->go(address);
    }
    return model.get();
}

BrowserModel *BrowserStore::existing(const QUuid &id) const
{
    const auto it = m_models.constFind(id);
    return it == m_models.cend() ? nullptr : it->get();
}

std::optional<QString> BrowserStore::address(const QUuid &id) const
{
    // An empty live address falls through to the kept one, which exists only for a tab that was
    // slept and not made again.
    if (BrowserModel *model = existing(id); model && !model->address().isEmpty())
        return model->address();
    if (m_sleeping.contains(id))
        return m_sleeping.value(id);
    return std::nullopt;
}

void BrowserStore::sleep(const QUuid &id)
{
    // take() yields a null pointer for an unknown tab, so sleeping a tab with no model stores
    // nothing and leaves any earlier kept address as it was.
    if (const auto model = m_models.take(id))
        m_sleeping.insert(id, model->address());
}

void BrowserStore::close(const QUuid &id)
{
    m_models.remove(id);
    m_sleeping.remove(id);
}

void BrowserStore::reset()
{
    m_models.clear();
    m_sleeping.clear();
}
