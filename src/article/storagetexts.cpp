/*
 * Supplies the messages the storage code shows. Each is built by passing a key of the form
 * "ModulF.<name>" and an English default to Texts::get. Texts that end in a colon are shown before
 * a path, and XXX and 1XXX1 are placeholders the caller replaces.
 */
#include "storagetexts.h"

#include "texts.h"

namespace StorageTexts {

QString folderNotCreated()
{
    return Texts::get("ModulF.folderNotCreated", "Could not create the folder");
}

QString noLanguages()
{
    // Shown when no web language is known: pages are written one per language, so with none the
    // save writes nothing.
    return Texts::get("ModulF.noLanguages",
                      "The web languages of your site are not known yet, and an article is kept as one page per "
                      "language, so nothing could be saved. Your text stays in this window. Open Preferences, fill in "
                      "your site's address and your account and let the site data be fetched; its languages then "
                      "come with it. Save again after that.");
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

QString savedOutsideList()
{
    // XXX takes the folder the article was saved in, and 1XXX1 takes the articles folder the list
    // shows.
    return Texts::get("ModulF.savedOutsideList",
                      "The article was saved in XXX. The articles list shows only the article folders in 1XXX1; move "
                      "the article there, or choose its folder as the articles folder in the preferences.");
}

QString newArticleWaiting()
{
    // 1XXX1 takes the text of nameHoldsFiles, nameNotFolder or nameTaken, whose own XXX is the
    // article's path; the hidden folder's path follows the final colon.
    return Texts::get("ModulF.newArticleWaiting",
                      "A save of a new article was interrupted just before the article was given its name, and that "
                      "name could not be given to it: 1XXX1. The article waits, complete, in a hidden folder, which "
                      "the program leaves as it is; to get it back, rename that folder or move it elsewhere, giving "
                      "it a name that does not begin with a dot (a leading dot hides it in file managers). The "
                      "folder:");
}

QString nameHoldsFiles()
{
    // These three texts complete newArticleWaiting, each naming why the name could not be taken.
    return Texts::get("ModulF.nameHoldsFiles", "the folder XXX already holds other files");
}

QString nameNotFolder()
{
    return Texts::get("ModulF.nameNotFolder", "XXX is taken by an item that is not a folder");
}

QString nameTaken()
{
    return Texts::get("ModulF.nameTaken", "XXX was taken when the save was to be finished");
}

QString recordSetAside()
{
    return Texts::get("ModulF.recordSetAside",
                      "A save or download of this article was interrupted and left a hidden folder whose record "
                      "cannot be read; nothing of it was put in place. The folder is kept under this name, and the "
                      "program leaves it alone; look there for anything the article is missing:");
}

} // namespace StorageTexts
