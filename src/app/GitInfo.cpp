#include "app/GitInfo.h"

#include "platform/Files.h"

#include <QStringDecoder>

namespace GitInfo {

std::optional<QString> branch(const QString &root)
{
    // HEAD is one short line; anything longer is not a HEAD we understand.
    const Result<QByteArray> bytes = Files::readBounded(root + QStringLiteral("/.git/HEAD"), 4096);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = QString(decoder(*bytes)).trimmed();
    if (decoder.hasError())
        return std::nullopt;
    static const QString prefix = QStringLiteral("ref: refs/heads/");
    if (text.startsWith(prefix))
        return text.mid(prefix.size());
    return text.left(7);
}

} // namespace GitInfo
