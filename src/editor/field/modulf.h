#pragma once
#include "highlightdefinition.h"

#include <QStringList>
#include <memory>

// Run-wide state of the article field, loaded once at start-up.
namespace ModulF {

// The syntax definition of the run: unset until loadSyntaxDefinition() has
// stored a definition; then shared read-only by every field that shows code.
extern std::shared_ptr<const HighlightDefinition> myxmldef;

// Loads resources/settings/syntax_definition.xml into myxmldef; when the file
// is missing the built-in definition is used, and when it cannot be used the
// built-in definition is used instead and false is returned with the text to
// show in *error.
bool loadSyntaxDefinition(QString *error = nullptr);

// The names of the custom paragraph formats in resources/templates/rpreview.css,
// in sheet order (duplicates kept). A missing or unreadable sheet gives no
// names and no error; a sheet that is not UTF-8 text gives no names and the
// text "vorna.pformatreader" in *error (the caller beeps and shows it). ok
// (optional) tells whether the sheet was read. The names read also become
// the field's known formats (setVornapformaty).
QStringList readCustomParagraphFormats(bool *ok = nullptr, QString *error = nullptr);

// The names of the custom formats in a style sheet text: every ".vornapformat_"
// marker followed by the name up to the next "{" or ",", trimmed.
QStringList parseCustomParagraphFormats(const QString &css);

// The custom paragraph format names the field recognises when it reads article
// HTML; the application sets them at start-up (App.vornapformaty).
QStringList vornapformaty();
void setVornapformaty(const QStringList &names);

} // namespace ModulF
