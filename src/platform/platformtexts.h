#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace PlatformTexts {
QString file_not_written();
} // namespace PlatformTexts
