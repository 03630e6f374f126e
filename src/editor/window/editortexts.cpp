/*
 * Each function looks up one shown message by its key through Texts::get, with the English text as
 * the fallback, so every caller uses the same key and default.
 */
#include "editortexts.h"

#include "texts.h"

namespace EditorTexts {

QString archivechyba()
{
    return Texts::get("ExampleWindow.archivechyba", "The attachment archive could not be changed.");
}

QString prilohypridane()
{
    // Callers replace XXX with the comma-joined names of the files that went in; the next text
    // works the same for those left out.
    return Texts::get("ExampleWindow.prilohypridane", "Added to the attachments: XXX.");
}

QString prilohynepridane()
{
    return Texts::get("ExampleWindow.prilohynepridane", "Not added: XXX.");
}

QString archivznovu()
{
    return Texts::get("ExampleWindow.archivznovu",
                      "The list now shows the archive as it is on disk; you can make the change again there.");
}

QString neulozene()
{
    return Texts::get("ExampleWindow.neulozene", "The article was not saved.");
}

QString neotvorene()
{
    return Texts::get("ExampleWindow.neotvorene", "The article could not be opened.");
}

QString rtf_open_failed()
{
    return Texts::get("ExampleWindow.rtf_open_failed", "The RTF file could not be opened.");
}

} // namespace EditorTexts
