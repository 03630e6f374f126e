#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace StorageTexts {
QString folderNotCreated();
// No web language is known: no page can be written.
QString noLanguages();
QString noDestination();
QString notCopied();
QString notRenamed2();
QString targetIsRoot();
QString targetTaken();
// "saved in XXX; the list shows only the folders in 1XXX1"
QString savedOutsideList();
// Said before the path of a hidden folder that the recovery of an
// interrupted save set aside and leaves as it is: a new article's complete
// folder that could not take the article's name, and a work folder whose
// record cannot be read.
// newArticleWaiting: 1XXX1 why the name could not be taken, one of the
// three below (XXX the article's path).
QString newArticleWaiting();
QString nameHoldsFiles();
QString nameNotFolder();
QString nameTaken();
QString recordSetAside();
} // namespace StorageTexts
