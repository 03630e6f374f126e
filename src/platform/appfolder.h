#pragma once
#include <QString>

namespace Platform {

// The folder that holds the executable; resources/ and the default articles/
// folder lie in it. Tests point it at a temporary folder with setAppFolder().
// Known also before the application object exists.
QString appFolder();
void setAppFolder(const QString &folder);

// appFolder() + "/" + relative (relative uses '/' separators).
QString appPath(const QString &relative);

// The folder that holds the running executable itself, never redirected:
// the program's own parts that lie beside it (its plugins) are found there,
// also while tests point appFolder() elsewhere. Known also before the
// application object exists.
QString programFolder();
QString programPath(const QString &relative);

} // namespace Platform
