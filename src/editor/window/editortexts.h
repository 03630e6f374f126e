#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace EditorTexts {
QString archivechyba();
QString neulozene();
// The headline of a failed open; the box's second paragraph says why.
QString neotvorene();
QString rtf_open_failed();
} // namespace EditorTexts
