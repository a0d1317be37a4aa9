#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Points HOME, the XDG folders, XDG_RUNTIME_DIR and TMPDIR at a fresh temporary folder for each
// test, so that no test reads or writes the real home; shared stores are reloaded from there.
class TempHome : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString home() const { return m_dir.path(); }
    // A path below the temporary home.
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }
    // Makes a folder below the temporary home and returns its absolute path.
    QString makeDir(const QString &relative) const;
    // Writes a file below the temporary home (parents created) and returns its path.
    QString writeFile(const QString &relative, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[7];
};
