/*
 * Declares the transfer window's localized texts in the TransferTexts namespace, one function per
 * text. Each function takes no argument and returns its text as a QString. Nothing here holds
 * state, and the functions can be called in any order.
 */
#pragma once
#include <QString>

// Localized texts of the transfer window ("stiahniclanok.*").
namespace TransferTexts {
QString stahujem_clanok();
QString lbstep_stiahnut_clanok();
QString lbstep_stiahnut_obrazky();
QString stahujem_obrazok();
QString clanok_stiahnuty();
QString lbstep_poslat_clanok();
QString lbstep_poslat_obrazky();
QString posielam_obrazok();
QString posielam_clanok();
QString vsetko_stiahnute();
QString vsetko_poslane();
QString mazem_clanok();
QString clanok_vymazany();
QString t0_stiahniupdate();
QString t0_stiahninovy();
QString t0_stiahnivsetky();
QString t0_stiahniazmaz();
QString t1_posliupdate();
QString t1_poslinovy();
QString t1_poslivsetky();
QString t2_zmazlokalny();
QString t2_zmazremote();
QString t2_zmazoboje();
QString tit_stiahni();
QString tit_posli();
QString tit_zmaz();
QString t1_neposielajtxt();
QString posielanie_privelke();
QString stahujem_prilohu();
QString delete_all_question();
QString delete_all_button();
QString no_online_articles();
QString file_failed();
QString unsafe_name();
QString not_in_articles_folder();
QString not_removed();
QString swap_failed();
QString no_articles_folder();
QString no_template();
QString page_failed();
} // namespace TransferTexts
