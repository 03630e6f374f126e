// Start-up loaders of the code view's syntax definition and of the custom
// paragraph formats.
#include "app.h"

#include "modulf.h"

void App::nacitajsyntaxhighlight()
{
    ModulF::loadSyntaxDefinition();
}

void App::citajspeciformatovania()
{
    bool ok = false;
    const QStringList names = ModulF::readCustomParagraphFormats(&ok);
    if (ok)
        vornapformaty = names;
    ModulF::setVornapformaty(vornapformaty);
}
