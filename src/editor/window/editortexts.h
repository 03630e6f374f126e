#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace EditorTexts {
QString archivechyba();
// An addition of several files that stopped: which went in (XXX), which did not.
QString prilohypridane();
QString prilohynepridane();
// A change refused because another program changed the archive: the list shows it as it now is.
QString archivznovu();
QString neulozene();
// The headline of a failed open; the box's second paragraph says why.
QString neotvorene();
QString rtf_open_failed();
} // namespace EditorTexts
