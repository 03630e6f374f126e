#include "editortexts.h"

#include "texts.h"

namespace EditorTexts {

QString archivechyba()
{
    return Texts::get("ExampleWindow.archivechyba", "The attachment archive could not be changed.");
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
