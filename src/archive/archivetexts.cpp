/*
 * Each function looks up one shared archive message by key through Texts::get, with the English
 * text given beside it; callers fill %1 and %2 with arg().
 */
#include "archivetexts.h"

#include "texts.h"

namespace ArchiveTexts {

QString cannotOpen()
{
    return Texts::get("ZipArchive.cannotOpen", "The file %1 could not be opened: %2");
}

QString cannotWrite()
{
    return Texts::get("ZipArchive.cannotWrite", "The file %1 could not be written: %2");
}

QString entryGone()
{
    return Texts::get("ZipArchive.entryGone", "The entry is no longer in the archive.");
}

QString isFolder()
{
    return Texts::get("ZipArchive.isFolder", "%1 is a folder, not a file.");
}

QString noFile()
{
    return Texts::get("ZipArchive.noFile", "No file was given.");
}

} // namespace ArchiveTexts
