#pragma once
#include <QByteArray>
#include <QString>

namespace ModulF {

// The quick-preview template of the selected language, shared by all editor windows.
extern QByteArray rychlykod;

// Builds the quick-preview template of language lang from resources/preview/source.
void read_rpreview(const QString &lang);

// Deletes folder with its contents, last item first; items that are not
// writable stay. Symbolic links are removed as links, never followed.
// Returns false when anything could not be deleted.
bool folderKiller(const QString &folder, bool force);

} // namespace ModulF
