#pragma once

#include <QString>

// Where the application keeps its files. Every function reads the environment anew, so tests
// that point HOME and the XDG folders elsewhere see the change at once.
namespace Paths {

QString home();
// $XDG_DATA_HOME/VORezara (normally ~/.local/share/VORezara): the application-support folder.
QString appSupport();
// $XDG_CACHE_HOME/VORezara.
QString caches();
// $XDG_CONFIG_HOME/VORezara.
QString config();
// $XDG_RUNTIME_DIR, or a private 0700 folder of our own when it is unset or unusable.
QString runtime();

// Creates the folder and its parents; the last component gets owner-only permissions (0700).
bool makePrivateDir(const QString &path);
// Sets owner-only read/write permissions (0600) on a file.
bool makePrivateFile(const QString &path);

} // namespace Paths
