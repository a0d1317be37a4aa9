#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

// What the agents' terminal tools need of a live terminal: typing into it and reading it.
class TerminalView
{
public:
    virtual ~TerminalView() = default;
    // Sends the text to the terminal's process exactly as given.
    virtual void type(const QString &text) = 0;
    // The shown screen buffer with its scrollback, each row followed by a line feed.
    virtual QByteArray screenText() const = 0;
};

// The live terminals of the process, one per terminal session.
class TerminalStore : public QObject
{
    Q_OBJECT
public:
    static TerminalStore *shared();

    // The session's terminal, made (and started in the folder) when there is none. Null while
    // no terminal implementation is installed.
    TerminalView *view(const QUuid &session, const QString &directory);

    // Takes the session's terminal out and deletes it, which ends its shell and detaches its
    // view; false when the session had none.
    bool close(const QUuid &session);
    bool contains(const QUuid &session) const { return m_views.contains(session); }

    using Factory = std::function<TerminalView *(const QUuid &session, const QString &directory)>;
    // Installed by the terminal pane; the store keeps whatever it makes.
    void setFactory(Factory factory) { m_factory = std::move(factory); }

private:
    TerminalStore() = default;

    Factory m_factory;
    QHash<QUuid, TerminalView *> m_views;
};
