/*
 * Defines one accessor per message of the transfer window. Each accessor returns Texts::get for
 * the key "stiahniclanok." followed by the function's name, passing the English text alongside.
 * The macro is undefined at the end, so it is confined to this namespace block. Texts hold the
 * placeholders XXX and 1XXX1 and nothing here fills them; because "1XXX1" contains "XXX", a text
 * with both needs 1XXX1 replaced before XXX, or the first replacement would also rewrite the inner
 * XXX.
 */
#include "transfertexts.h"

#include "texts.h"

namespace TransferTexts {

// #name turns the function name into the key suffix, so renaming an accessor changes the key it
// asks Texts::get for. Adjacent string literals in an english argument join into one text at
// compile time.
#define VORNA_TRANSFER_TEXT(name, english) \
    QString name() \
    { \
        return Texts::get("stiahniclanok." #name, english); \
    }

// Each line yields a function such as stahujem_clanok() returning the looked-up text. Some texts
// name a placeholder twice: number_not_stored uses 1XXX1 three times, so its replacement has to be
// global.
VORNA_TRANSFER_TEXT(stahujem_clanok, "Downloading article")
VORNA_TRANSFER_TEXT(lbstep_stiahnut_clanok, "Download article texts")
VORNA_TRANSFER_TEXT(lbstep_stiahnut_obrazky, "Download article pictures")
VORNA_TRANSFER_TEXT(stahujem_obrazok, "Downloading picture")
VORNA_TRANSFER_TEXT(clanok_stiahnuty, "Article downloaded")
VORNA_TRANSFER_TEXT(lbstep_poslat_clanok, "Upload article texts")
VORNA_TRANSFER_TEXT(lbstep_poslat_obrazky, "Upload article pictures")
VORNA_TRANSFER_TEXT(posielam_obrazok, "Uploading picture")
VORNA_TRANSFER_TEXT(posielam_clanok, "Uploading article")
VORNA_TRANSFER_TEXT(vsetko_stiahnute, "Everything downloaded - you can close this window")
VORNA_TRANSFER_TEXT(vsetko_poslane, "Everything sent - you can close this window")
VORNA_TRANSFER_TEXT(mazem_clanok, "Erasing article")
VORNA_TRANSFER_TEXT(clanok_vymazany, "Article XXX successfully removed")
VORNA_TRANSFER_TEXT(t0_stiahniupdate, "Download latest version of selected article (update)")
VORNA_TRANSFER_TEXT(t0_stiahninovy, "Download new article from web:")
VORNA_TRANSFER_TEXT(t0_stiahnivsetky, "Download all articles")
VORNA_TRANSFER_TEXT(t0_stiahniazmaz, "Delete all articles on my computer")
VORNA_TRANSFER_TEXT(t1_posliupdate, "Send latest version of selected article (update)")
VORNA_TRANSFER_TEXT(t1_poslinovy, "Send selected article as new")
VORNA_TRANSFER_TEXT(t1_poslivsetky, "Send all articles")
VORNA_TRANSFER_TEXT(t2_zmazlokalny, "Delete article on computer")
VORNA_TRANSFER_TEXT(t2_zmazremote, "Delete article on web")
VORNA_TRANSFER_TEXT(t2_zmazoboje, "Delete article from both - computer and web")
VORNA_TRANSFER_TEXT(tit_stiahni, "Download article")
VORNA_TRANSFER_TEXT(tit_posli, "Send article")
VORNA_TRANSFER_TEXT(tit_zmaz, "Delete article")
VORNA_TRANSFER_TEXT(t1_neposielajtxt, "Send only text (don't send pictures)")
VORNA_TRANSFER_TEXT(posielanie_privelke, "Attachments are bigger then limit set to XXX KB. Make attachment smaller, or "
                                         "choose to send only texts of article.")
VORNA_TRANSFER_TEXT(stahujem_prilohu, "Downloading attachments")
VORNA_TRANSFER_TEXT(delete_all_question, "Delete all XXX article folders on this computer before downloading?")
VORNA_TRANSFER_TEXT(delete_all_button, "Delete and Download")
VORNA_TRANSFER_TEXT(no_online_articles, "There are no online articles to download.")
VORNA_TRANSFER_TEXT(
    file_failed,
    "The file XXX could not be downloaded (1XXX1). The article's earlier pictures and attachments were kept.")
VORNA_TRANSFER_TEXT(unsafe_name,
                    "The server sent a name that cannot be used as a file name: XXX. The download was stopped.")
VORNA_TRANSFER_TEXT(not_in_articles_folder,
                    "This folder is not an article folder in the articles folder and was not deleted: XXX")
VORNA_TRANSFER_TEXT(not_removed, "The article folder could not be removed completely: XXX")
VORNA_TRANSFER_TEXT(swap_failed,
                    "The downloaded files could not be put in place: XXX. The article's earlier files were kept.")
VORNA_TRANSFER_TEXT(no_articles_folder, "No articles folder is set. Choose one in the preferences.")
VORNA_TRANSFER_TEXT(no_local_articles, "The articles list holds no article to send.")
VORNA_TRANSFER_TEXT(nothing_to_send,
                    "Nothing was sent for XXX: none of its pages holds a text in a language of the site.")
VORNA_TRANSFER_TEXT(files_not_sent, "Only the texts were sent for XXX: the attachments are over the size limit.")
VORNA_TRANSFER_TEXT(archive_stays_home,
                    "The attachment archive XXX is not sent with this upload: the online article keeps the archive "
                    "it had, if any. The texts, pictures and other attachments are sent.")
VORNA_TRANSFER_TEXT(clanoknenajdeny, "Article files can't be find. Please close this window.")
VORNA_TRANSFER_TEXT(page_failed, "The page XXX could not be written: 1XXX1")
VORNA_TRANSFER_TEXT(no_usable_answer,
                    "The site gave no usable answer (XXX). Nothing more was done; you can close this window.")
VORNA_TRANSFER_TEXT(no_answer_in_time,
                    "The site did not answer in time (XXX). Nothing more was done; you can close this window.")
VORNA_TRANSFER_TEXT(ticket_failed, "The site gave no session ticket (XXX). Press OK to try again.")
VORNA_TRANSFER_TEXT(reply_not_protocol, "not an answer of the web content system")
VORNA_TRANSFER_TEXT(reply_wrong_check, "the answer was not made for this account")
VORNA_TRANSFER_TEXT(reply_unexpected, "unexpected answer XXX")
VORNA_TRANSFER_TEXT(reply_too_late, "the site did not answer in time")
VORNA_TRANSFER_TEXT(texts_online_files_not_sent,
                    "The texts of XXX are online, but not all of its files were sent:\n1XXX1")
VORNA_TRANSFER_TEXT(languages_without_page, "No page was written for these languages (no page template): XXX")
VORNA_TRANSFER_TEXT(cancel_upload_question,
                    "The files of the article are being uploaded. If you stop now, these files are not sent:\nXXX\n"
                    "Stop the upload and close the window?")
VORNA_TRANSFER_TEXT(cancel_upload_button, "Stop and Close")
VORNA_TRANSFER_TEXT(go_on_uploading_button, "Go On Uploading")
VORNA_TRANSFER_TEXT(upload_cancelled,
                    "The upload was stopped. The texts of XXX are online; these files were not sent:\n1XXX1")
VORNA_TRANSFER_TEXT(unsent_kept, "XXX: the online article keeps its earlier copy.")
VORNA_TRANSFER_TEXT(unsent_missing, "XXX: missing online; send the article again to send it.")
VORNA_TRANSFER_TEXT(unsent_unknown,
                    "XXX: not sent; the online article keeps the copy it had, if any; send the article again to send it.")
VORNA_TRANSFER_TEXT(unsent_maybe_gone,
                    "XXX: its online copy may be gone or incomplete; send the article again to send it.")
VORNA_TRANSFER_TEXT(unsent_unconfirmed,
                    "XXX: the server did not confirm the new copy online; send the article again to be sure.")
VORNA_TRANSFER_TEXT(unsent_new_online, "XXX: the new copy is online.")
VORNA_TRANSFER_TEXT(unsent_complete_copy,
                    "XXX: a complete new copy stays on the server as 1XXX1; the next send of the article replaces it.")
VORNA_TRANSFER_TEXT(unsent_left_behind,
                    "XXX: an unfinished copy stays on the server as 1XXX1; the next send of the article replaces it.")
VORNA_TRANSFER_TEXT(damaged_payload, "The site sent a damaged article (XXX). Nothing was written.")
VORNA_TRANSFER_TEXT(number_not_stored,
                    "The site published XXX as online article 1XXX1, but that number could not be stored in the "
                    "article's folder, so its files were not sent. Pair the article with online article 1XXX1 "
                    "(Pair in the articles list) before you send it again; sending it as new would publish it twice.")

VORNA_TRANSFER_TEXT(not_paired,
                    "XXX is no longer paired with an online article, so nothing was done. Pair it again, or send it "
                    "as new.")
VORNA_TRANSFER_TEXT(removed_web_kept_local,
                    "Article XXX was removed from the web; its folder on this computer stayed. 1XXX1")
VORNA_TRANSFER_TEXT(folder_moved,
                    "The folder of this article, XXX, is no longer where this window found it: a save has renamed or "
                    "moved it. Nothing was done. Close this window and choose the article again in the articles "
                    "list.")
VORNA_TRANSFER_TEXT(open_in_editor,
                    "The article XXX is open in an editor window. Its window is closed before the article is "
                    "deleted (unsaved changes can be saved there first).")
VORNA_TRANSFER_TEXT(close_editor_button, "Close Editor and Delete")
VORNA_TRANSFER_TEXT(keep_article_button, "Don't Delete")
VORNA_TRANSFER_TEXT(still_open_in_editor,
                    "The article XXX is open in an editor window and was not deleted. Close its window first.")
VORNA_TRANSFER_TEXT(new_may_be_published,
                    "The connection ended after the article XXX was sent (1XXX1), so the site may have published "
                    "it. Refresh the articles list and look for it among the online articles: if it is there, pair "
                    "the article with it (Pair). Do not send it as new again, or it may be published twice.")
VORNA_TRANSFER_TEXT(open_in_editor_download,
                    "The article XXX is open in an editor window. Its window is closed before the online version is "
                    "downloaded over the article (unsaved changes can be saved there first; the download then "
                    "replaces them).")
VORNA_TRANSFER_TEXT(close_editor_download_button, "Close Editor and Download")
VORNA_TRANSFER_TEXT(keep_editor_button, "Don't Download")
VORNA_TRANSFER_TEXT(delete_all_only_here,
                    "Articles that exist only on this computer (never sent, or no longer online) would be gone for "
                    "good (XXX): 1XXX1")
VORNA_TRANSFER_TEXT(opened_while_downloading,
                    "The article XXX was opened in an editor window while it was being downloaded, so it was not "
                    "written and the download stopped. Close its window and download it again.")
VORNA_TRANSFER_TEXT(changed_while_downloading,
                    "The article XXX was changed on this computer while it was being downloaded (a save, or another "
                    "program), so it was not written and the download stopped. Download it again to replace the "
                    "changes.")

#undef VORNA_TRANSFER_TEXT

} // namespace TransferTexts
