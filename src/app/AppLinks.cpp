#include "app/AppLinks.h"

namespace AppLinks {

QString bundleID()
{
    // A Linux build has no bundle to read an identifier from, so the built-in one always holds.
    static const QString id = QStringLiteral("app.vorezara.desktop");
    return id;
}

} // namespace AppLinks
