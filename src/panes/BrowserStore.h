#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

// One browser tab's state as the workspace sees it. The browser pane attaches the web view and
// loads `address` when it changes.
class BrowserModel : public QObject
{
    Q_OBJECT
public:
    explicit BrowserModel(const QUuid &id, QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    QString address() const { return m_address; }

    // Turns what was typed into the address field into a URL and loads it; nothing happens
    // when no URL results.
    void go(const QString &typed);
    // The address-field rules on their own.
    static std::optional<QUrl> urlFromTyped(const QString &typed);

signals:
    void addressChanged(const QString &address);

private:
    QUuid m_id;
    QString m_address;
};

// The browser tabs of the process by identifier, with the addresses of tabs whose page was
// released.
class BrowserStore : public QObject
{
    Q_OBJECT
public:
    static BrowserStore *shared();

    // The tab's model, made (and sent to a kept sleeping address) when there is none.
    BrowserModel *model(const QUuid &id);
    BrowserModel *existing(const QUuid &id) const;
    // The live address when not empty, else the kept one (even empty), else nothing.
    std::optional<QString> address(const QUuid &id) const;
    // Releases the page but keeps its address for a later `model`.
    void sleep(const QUuid &id);
    // Forgets the tab entirely; unknown identifiers are ignored.
    void close(const QUuid &id);

    // Tests: forget every tab.
    void reset();

private:
    BrowserStore() = default;
    QHash<QUuid, std::shared_ptr<BrowserModel>> m_models;
    QHash<QUuid, QString> m_sleeping;
};
