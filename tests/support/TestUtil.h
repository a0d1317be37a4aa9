#pragma once

#include <QByteArray>
#include <QString>

namespace TestUtil {

// The built application executable and the fake agent tool.
QString vorezaraExecutable();
QString fakeAgentExecutable();
// tests/fixtures/<name>
QString fixture(const QString &name);
QByteArray readFile(const QString &path);
// The permission bits of a file or folder (for example 0600), or -1 when it is missing.
int mode(const QString &path);
// The captured real agent streams next to the repository.
QString agentStream(const QString &name);

} // namespace TestUtil
