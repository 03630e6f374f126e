#pragma once
#include <QString>

namespace Platform {

// The folder that holds the executable; resources/ and the default articles/
// folder lie in it. Tests point it at a temporary folder with setAppFolder().
QString appFolder();
void setAppFolder(const QString &folder);

// appFolder() + "/" + relative (relative uses '/' separators).
QString appPath(const QString &relative);

} // namespace Platform
