#include "storagetexts.h"

#include "texts.h"

namespace StorageTexts {

QString folderNotCreated()
{
    return Texts::get("ModulF.folderNotCreated", "Could not create the folder");
}

QString noDestination()
{
    return Texts::get("ModulF.noDestination", "The destination folder does not exist:");
}

QString notCopied()
{
    return Texts::get("ModulF.notCopied", "Could not copy");
}

QString notRenamed2()
{
    return Texts::get("ModulF.notRenamed2", "The new article folder could not be put in place:");
}

QString targetIsRoot()
{
    return Texts::get("ModulF.targetIsRoot", "The articles folder itself cannot hold an article:");
}

QString targetTaken()
{
    return Texts::get("ModulF.targetTaken", "An item of this name already exists:");
}

} // namespace StorageTexts
