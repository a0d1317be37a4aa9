/*
 * A Google Test fixture that moves HOME, the XDG folders and TMPDIR into a fresh temporary folder
 * for one test and restores them afterwards. SetUp saves the seven variables, creates the run and
 * tmp folders, sets the variables and only then reloads the shared Defaults so they read from the
 * temporary home; TearDown syncs Defaults before restoring anything. kVariables and m_saved share
 * their index, so their order and count must stay in step.
 */
#include "support/TempHome.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char *const kVariables[] = {"HOME",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CACHE_HOME",
    "XDG_RUNTIME_DIR",
    "TMPDIR",
    "XDG_STATE_HOME"};
}

void TempHome::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // An unset variable reads back as null here, and TearDown unsets those instead of setting them
    // empty.
    for (int i = 0; i < 7; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString root = m_dir.path();
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // XDG_RUNTIME_DIR must be owned by the user and mode 0700 under the XDG base directory rules.
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
    // Must come after the variables change, or Defaults would keep the values of the real home.
    Defaults::shared()->reload();
}

void TempHome::TearDown()
{
    // Syncing first makes pending writes land in the temporary home, before HOME points back at
    // the real one.
    Defaults::shared()->sync();
    for (int i = 0; i < 7; ++i) {
        if (m_saved[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], m_saved[i]);
    }
}

QString TempHome::makeDir(const QString &relative) const
{
    const QString p = path(relative);
    QDir().mkpath(p);
    return p;
}

QString TempHome::writeFile(const QString &relative, const QByteArray &bytes) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile file(p);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return p;
}
