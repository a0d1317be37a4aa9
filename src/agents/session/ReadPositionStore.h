#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <optional>

// Where the user stopped reading each chat: the item at the top of the view and how far it is
// scrolled past the top edge. GUI thread only.
class ReadPositionStore : public QObject
{
    Q_OBJECT
public:
    struct Position
    {
        QUuid item;
        double anchor = 0.0;
        bool operator==(const Position &) const = default;
    };

    static ReadPositionStore *shared();
    static inline const QString Key = QStringLiteral("chatReadPositions");

    std::optional<Position> position(const QUuid &chat) const;
    void set(const std::optional<Position> &position, const QUuid &chat);
    void saveNow();

    static QString encode(const Position &position);
    static std::optional<Position> decode(const QString &text);

    // Tests: forget everything in memory and read the stored value again.
    void reload();

private:
    ReadPositionStore();
    QHash<QString, QString> m_marks;
    QTimer m_save;
};
