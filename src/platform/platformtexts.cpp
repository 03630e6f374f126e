/*
 * Defines the shared "file not written" text through the Texts table.
 */
#include "platformtexts.h"

#include "texts.h"

namespace PlatformTexts {

QString file_not_written()
{
    return Texts::get("HttpClient.file_not_written", "The file XXX could not be written.");
}

} // namespace PlatformTexts
