/*
 * Defines each localized text as a function that looks its key up in the shared texts table when
 * called, with the English string as the fallback, and builds the table that ties menu item names
 * to those functions. Two macro families give the "App." and "ModulF." key prefixes.
 * rem_hlavicka_fields turns one such text into a fixed five-column header.
 */
#include "apptexts.h"

#include "texts.h"

namespace AppTexts {

// The key is the prefix plus the function's own name, so tm_subor looks up "App.tm_subor";
// renaming a function changes its key and leaves any text stored under the old key unused.
#define VORNA_APP_TEXT(name, english) \
    QString name() \
    { \
        return Texts::get("App." #name, english); \
    }

VORNA_APP_TEXT(tm_subor, "File")
VORNA_APP_TEXT(tm_edituj, "Edit")
VORNA_APP_TEXT(tm_formatuj, "Format")
VORNA_APP_TEXT(tm_nahlad, "Preview")
VORNA_APP_TEXT(tm_novy_clanok, "New Article")
VORNA_APP_TEXT(tm_otvor_clanok, "Open Article ...")
VORNA_APP_TEXT(tm_uloz_clanok, "Save Article")
VORNA_APP_TEXT(tm_uloz_clanok_ako, "Save Article As ...")
VORNA_APP_TEXT(tm_zoznam_clankov, "List of Articles")
VORNA_APP_TEXT(tm_zatvor_okno, "Close Window")
VORNA_APP_TEXT(tm_quit, "Quit")
VORNA_APP_TEXT(tm_undo, "Undo")
VORNA_APP_TEXT(tm_cut, "Cut")
VORNA_APP_TEXT(tm_copy, "Copy")
VORNA_APP_TEXT(tm_paste, "Paste")
VORNA_APP_TEXT(tm_clear, "Clear")
VORNA_APP_TEXT(tm_selectall, "Select All")
VORNA_APP_TEXT(tm_editujnastavenia, "Preferences ...")
VORNA_APP_TEXT(tm_bold, "Bold")
VORNA_APP_TEXT(tm_italic, "Italic")
VORNA_APP_TEXT(tm_farba, "Color ...")
VORNA_APP_TEXT(tm_linka, "Link ...")
VORNA_APP_TEXT(tm_zrusformatovania, "Clear formating")
VORNA_APP_TEXT(tm_rychlynahlad, "Quick Preview")
VORNA_APP_TEXT(tm_vyslednynahlad, "Final Preview")
VORNA_APP_TEXT(tm_about, "About this application ...")
VORNA_APP_TEXT(c_butt_zatvorit, "Close")

#undef VORNA_APP_TEXT

const QList<MenuText> &menuTexts()
{
    // Built once on the first call. It holds function pointers rather than strings, so each
    // entry's text is fetched when its function is called, not when the table is built.
    static const QList<MenuText> table = {
        {"m_subor", tm_subor},
        {"m_edituj", tm_edituj},
        {"m_formatuj", tm_formatuj},
        {"m_nahlad", tm_nahlad},
        {"FileNoveokno", tm_novy_clanok},
        {"FileOtvorClanok", tm_otvor_clanok},
        {"SuborUlozClanok", tm_uloz_clanok},
        {"SuborUlozClanokako", tm_uloz_clanok_ako},
        {"SuborZoznamClankov", tm_zoznam_clankov},
        {"FileZavriokno", tm_zatvor_okno},
        {"FileQuit", tm_quit},
        {"EditUndo", tm_undo},
        {"EditCut", tm_cut},
        {"EditCopy", tm_copy},
        {"EditPaste", tm_paste},
        {"EditClear", tm_clear},
        {"EditSelectAll", tm_selectall},
        {"EditujNastavenia", tm_editujnastavenia},
        {"FontBold", tm_bold},
        {"FontItalic", tm_italic},
        {"FontFarba", tm_farba},
        {"FontLinka", tm_linka},
        {"FormatujBezformatovania", tm_zrusformatovania},
        {"ViewRychlyNahlad", tm_rychlynahlad},
        {"NahladVyslednyNahlad", tm_vyslednynahlad},
        {"AppleAbout", tm_about},
    };
    return table;
}

} // namespace AppTexts

namespace ModulF {

#define VORNA_MODULF_TEXT(name, english) \
    QString name() \
    { \
        return Texts::get("ModulF." #name, english); \
    }

VORNA_MODULF_TEXT(dial_ulozitzmenytxt, "Do you want to save changes before closing?")
VORNA_MODULF_TEXT(dial_explanation, "If you don't save, your changes will be lost.")
VORNA_MODULF_TEXT(dial_savebutt, "Save")
VORNA_MODULF_TEXT(dial_dontsavebutt, "Don't Save")
VORNA_MODULF_TEXT(dial_applychanges, "Do you want to apply changes?")
VORNA_MODULF_TEXT(dial_applyexplanation, "If you don't apply, your changes will be lost.")
VORNA_MODULF_TEXT(dial_applybutton, "Apply")
VORNA_MODULF_TEXT(rem_hlavicka_listboxu, "ID__Title of article__Activation__Changed__Languages")
VORNA_MODULF_TEXT(rem_vyber_zonlineclankov, "Select online article")
VORNA_MODULF_TEXT(nepouzivat_diakritiku, "Please, don't use diacritics")

#undef VORNA_MODULF_TEXT

QStringList rem_hlavicka_fields()
{
    // A translation may hold any number of "__" fields. "A__B__C" gives A, B and C plus two empty
    // headings, and a sixth field is cut off, so callers can always index 0 to 4. An empty text
    // splits to one empty field, which is then padded to five.
    QStringList fields = rem_hlavicka_listboxu().split(QStringLiteral("__"));
    while (fields.size() < 5)
        fields.append(QString());
    return fields.mid(0, 5);
}

} // namespace ModulF
