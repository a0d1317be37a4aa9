#pragma once

#include "workspace/Pane.h"
#include "workspace/Session.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// What one window shows of one project; kept by the window, never stored as is.
struct ProjectState
{
    std::optional<QUuid> selectedSession;
    QList<Pane> panes;
    std::optional<Pane> selectedPane;
    // Side by side in the right column; in force only with two or more entries.
    QList<Pane> rightSplit;

    bool operator==(const ProjectState &) const = default;
};

// A closed tab that can be reopened: a chat or terminal with its whole record, or the address
// of a browser tab.
struct ClosedItem
{
    struct Tab
    {
        QUuid projectID;
        Session session;
        bool operator==(const Tab &) const = default;
    };
    struct Browser
    {
        QUuid projectID;
        QString address;
        bool operator==(const Browser &) const = default;
    };

    std::variant<Tab, Browser> item;

    static ClosedItem tab(const QUuid &projectID, const Session &session)
    {
        return {Tab{projectID, session}};
    }
    static ClosedItem browser(const QUuid &projectID, const QString &address)
    {
        return {Browser{projectID, address}};
    }

    bool operator==(const ClosedItem &) const = default;
};
