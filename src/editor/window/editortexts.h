#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace EditorTexts {
QString archivechyba();
QString neulozene();
QString rtf_open_failed();
} // namespace EditorTexts
