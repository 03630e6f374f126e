#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace StorageTexts {
QString folderNotCreated();
QString noDestination();
QString notCopied();
QString notRenamed2();
QString targetIsRoot();
QString targetTaken();
} // namespace StorageTexts
