#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace ArchiveTexts {
QString cannotOpen();
QString cannotWrite();
QString entryGone();
QString isFolder();
QString noFile();
} // namespace ArchiveTexts
