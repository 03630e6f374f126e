#pragma once
#include <QString>

// The settings file resources/settings/settings.txt (fourteen lines) and the
// columns file resources/settings/rubriky.txt.
namespace ModulF {

// save false: reads the settings file into the application settings, then
// always reads the columns file (rubrikyread(false)). App::settingsLoaded
// becomes true when the read ran (the file was read, or there is none yet);
// an existing file that cannot be read leaves it as it was, so that the close
// event does not replace the stored settings by the initial values.
// save true: writes all fourteen lines atomically (the old file stays when
// the write fails); the columns file is not touched.
// A file that is not UTF-8 text or holds NUL bytes counts as unreadable: it
// is never read with replaced characters. Returns false and fills *error
// (texts to show, one a line) when a read or the write failed.
bool settingsread(bool save, QString *error = nullptr);

// save false: merges the columns file into App::rubriky and sorts the list;
// App::columnsLoaded becomes true when the read ran (as settingsLoaded).
// save true: writes App::rubriky, one entry a line, atomically. A write after
// an existing columns file could not be read in this run is skipped, so that
// the file's entries are not lost. Returns false and fills *error when a read
// or the write failed.
bool rubrikyread(bool save, QString *error = nullptr);

// Paths of the two files, or "" when resources/settings is missing.
QString settingsFilePath();
QString columnsFilePath();

} // namespace ModulF
