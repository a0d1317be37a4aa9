/*
 * Test helpers: paths built from build-time macros for the application, the fake agent, fixtures
 * and captured agent streams, plus whole-file reading and permission lookup.
 */
#include "support/TestUtil.h"

#include <QFile>

#include <sys/stat.h>

namespace TestUtil {

QString vorezaraExecutable()
{
    return QStringLiteral(VOREZARA_EXECUTABLE);
}

QString fakeAgentExecutable()
{
    return QStringLiteral(VOREZARA_TEST_BINARY_DIR) + QStringLiteral("/tests/fakeagent/fake_agent");
}

QString fixture(const QString &name)
{
    return QStringLiteral(VOREZARA_TEST_SOURCE_DIR) + QStringLiteral("/fixtures/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString agentStream(const QString &name)
{
    return QStringLiteral(VOREZARA_SHARED_DIR) + QStringLiteral("/agent-streams/") + name;
}

} // namespace TestUtil

int TestUtil::mode(const QString &path)
{
    struct stat st
    {
    };
    // lstat reports a symbolic link's own bits, not its target's. The mask keeps the permission,
    // setuid, setgid and sticky bits, e.g. a mode of 0100600 gives 0600.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
