#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

// The unsent text of every chat's input field, kept across chat switches and launches.
// GUI thread only.
class DraftStore : public QObject
{
    Q_OBJECT
public:
    static DraftStore *shared();
    static inline const QString Key = QStringLiteral("chatDrafts");

    QString text(const QUuid &chat) const;
    void set(const QString &text, const QUuid &chat);
    // The chats whose draft holds something other than white space.
    const QSet<QUuid> &nonEmpty() const { return m_nonEmpty; }
    void saveNow();

    // Tests: forget everything in memory and read the stored value again.
    void reload();

signals:
    void nonEmptyChanged();

private:
    DraftStore();
    QHash<QString, QString> m_texts;
    QSet<QUuid> m_nonEmpty;
    QTimer m_save;
};
