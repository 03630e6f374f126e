#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Localized texts of the application object: the menu texts ("App.tm_*")
// and the shared Close caption. Each returns the text of the current
// language for its key, else the English default.
namespace AppTexts {
QString tm_subor();
QString tm_edituj();
QString tm_formatuj();
QString tm_nahlad();
QString tm_novy_clanok();
QString tm_otvor_clanok();
QString tm_uloz_clanok();
QString tm_uloz_clanok_ako();
QString tm_zoznam_clankov();
QString tm_zatvor_okno();
QString tm_quit();
QString tm_undo();
QString tm_cut();
QString tm_copy();
QString tm_paste();
QString tm_clear();
QString tm_selectall();
QString tm_editujnastavenia();
QString tm_bold();
QString tm_italic();
QString tm_farba();
QString tm_linka();
QString tm_zrusformatovania();
QString tm_rychlynahlad();
QString tm_vyslednynahlad();
QString tm_about();
QString c_butt_zatvorit();

// The menu entries that carry a localized text, with their text function,
// in the order in which the open event applies them.
struct MenuText {
    const char *item;
    QString (*text)();
};
const QList<MenuText> &menuTexts();
} // namespace AppTexts

// Shared dialog and list texts ("ModulF.*").
namespace ModulF {
QString dial_ulozitzmenytxt();
QString dial_explanation();
QString dial_savebutt();
QString dial_dontsavebutt();
QString dial_applychanges();
QString dial_applyexplanation();
QString dial_applybutton();
QString rem_hlavicka_listboxu();
QString rem_vyber_zonlineclankov();
QString nepouzivat_diakritiku();

// The five column headings of an online-article list: the fields of
// rem_hlavicka_listboxu split at "__"; missing fields are empty, fields
// after the fifth are dropped.
QStringList rem_hlavicka_fields();
} // namespace ModulF
