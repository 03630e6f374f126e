// The articles list's exchange with the web content system: the settings
// chain, the online list run with its merge and final unpairing, the column
// check of Send and the Pair command.
#include "apptexts.h"
#include "articleslist_window.h"

#include "app.h"
#include "articlefolder.h"
#include "articlelistmodel.h"
#include "dialogs.h"
#include "fixnirubriku.h"
#include "httpclient.h"
#include "prefsw.h"
#include "priradremclanok.h"
#include "serverprotocol.h"
#include "texthelpers.h"
#include "texts.h"
#include "transfertexts.h"
#include "updatemodule.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>

using namespace ArticlesList;

namespace {

// Passed as the record to get_remclanky for the first list request of a run, so that no record is
// added.
const QString kSentinel = QStringLiteral("kdsiflgjdper");
// Upper bounds for site settings. Values outside them are ignored and the previous setting stays.
constexpr int kMaxPicWidth = 10000;
constexpr int kMaxLeadChars = 1000000;
constexpr qint64 kMaxAttachmentKb = 10000000;

// One to 16 letters, digits, underscores or hyphens; site language codes failing this are dropped.
bool validLanguageCode(const QString &code)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return re.match(code).hasMatch();
}

} // namespace

QString articleslist_window::msgb_noarticles()
{
    // The XXX placeholders and the \r line breaks are replaced before showing, in
    // langsocket_PageReceived.
    return Texts::get("articleslist_window.msgb_noarticles",
                      "You have no articles published online.\r\rYou can create new articles by pressing "
                      "\"XXXNEW_ARTICLE_BUTTXXX\" icon in toolbar.\rYou can publish existing acticles pressing "
                      "\"XXXSEND_ACTICLE_BUTTXXX\" button in footer of window with list of articles.");
}

QString articleslist_window::nedostupny_web()
{
    return Texts::get("articleslist_window.nedostupny_web", "site not reached");
}

QString articleslist_window::ziadny_web()
{
    return Texts::get("articleslist_window.ziadny_web", "no site is set up yet");
}

QString articleslist_window::bez_odpovede()
{
    return Texts::get("articleslist_window.bez_odpovede", "no usable answer from the site (XXX)");
}

// m_replyStatus is only meaningful during a dispatch started by langsocket_Finished. A 404 gives
// "HTTP 404" whatever the body holds.
QString articleslist_window::unusableReason(const ServerReply &reply) const
{
    // The status says the most when the site answered with an error page.
    if (m_replyStatus != 200)
        return QStringLiteral("HTTP %1").arg(m_replyStatus);
    if (reply.passesCheck()) {
        // A tag of the protocol is named; anything else is not repeated.
        static const QRegularExpression tagLike(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
        return TransferTexts::reply_unexpected().replace(QStringLiteral("XXX"), tagLike.match(reply.tag).hasMatch()
                                                                                    ? reply.tag
                                                                                    : QStringLiteral("?"));
    }
    if (reply.check.isEmpty() && reply.part2.isEmpty() && reply.payload.isEmpty())
        return TransferTexts::reply_not_protocol();
    return TransferTexts::reply_wrong_check();
}

void articleslist_window::chainFailed(const QString &reason)
{
    // Nothing more comes: the count line says so instead of looking busy.
    m_runActive = false;
    // The reason goes into the XXX of the text, e.g. "no usable answer from the site (HTTP 500)".
    setCountLine(bez_odpovede().replace(QStringLiteral("XXX"), reason));
}

// Cuts into 20-character pieces, each ending in a newline: 45 characters give lines of 20, 20 and
// 5, and an empty text gives "".
QString articleslist_window::zlomdlhe(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); i += 20)
        out += text.mid(i, 20) + QLatin1Char('\n');
    return out;
}

void articleslist_window::zmontujrubriky(const QString &list)
{
    QString text = list;
    // After ColumnJoin becomes "--", items split on ';' and empty or bare "--" items are skipped.
    // The untrimmed item is what is compared and kept, and existing entries are never removed.
    text.replace(QLatin1String(ServerSeparators::ColumnJoin), QStringLiteral("--"));
    QStringList &known = App::instance().rubriky;
    for (const QString &item : text.split(QLatin1Char(';'))) {
        const QString trimmed = item.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("--"))
            continue;
        if (!known.contains(item, Qt::CaseInsensitive))
            known.append(item);
    }
    std::sort(known.begin(), known.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Ties of the case-insensitive order fall back to case-sensitive order, so "ABC" sorts
        // before "abc" and the order stays fixed.
        return c != 0 ? c < 0 : a < b;
    });
}

// ---- posting ----

void articleslist_window::postRequest(const FormData &form, bool onlineList)
{
    // Each post increments m_exchange. The reply dispatch compares it after a modal message to see
    // whether another exchange began.
    ++m_exchange;
    if (!onlineList && m_runActive)
        m_runActive = false; // the run's next reply will never come
    QString error;
    if (!ServerProtocol::post(*langsocket, form, &error)) {
        m_runActive = false;
        // Before the first site is named there is nothing to reach.
        setCountLine(App::instance().xs_adresa.trimmed().isEmpty() ? ziadny_web() : nedostupny_web());
    }
}

void articleslist_window::postSettingsRequest(const char *action)
{
    // Download stays disabled through the settings chain and is enabled again only by a complete
    // online list run.
    abb_stiahni->setEnabled(false);
    postRequest(ServerProtocol::listRequest(QLatin1String(action)));
}

void articleslist_window::getwebrubriky()
{
    postSettingsRequest(ServerActions::MojeRubrikyList);
}
void articleslist_window::getwebcontpicwidth()
{
    postSettingsRequest(ServerActions::SirkaContPics);
}
void articleslist_window::getwebtextleadlenght()
{
    postSettingsRequest(ServerActions::NajviacZnakovUvodu);
}
void articleslist_window::getprilohasize()
{
    postSettingsRequest(ServerActions::PovedzKolkoMozem);
}
void articleslist_window::getweblangs()
{
    postSettingsRequest(ServerActions::PosliMiJazyky);
}

bool articleslist_window::hasAccount()
{
    const App &app = App::instance();
    return !app.xs_login.trimmed().isEmpty() && !app.xs_heslo.trimmed().isEmpty();
}

void articleslist_window::refreshSiteSettings()
{
    // The four settings steps are asked for only with an account and only until all have arrived
    // once. After that, a refresh starts directly with the languages.
    const unsigned all = ColumnsStep | PictureWidthStep | LeadStep | AttachmentStep;
    if (hasAccount() && m_settingsArrived != all)
        getwebrubriky();
    else
        getweblangs();
}

void articleslist_window::setCountLine(const QString &online)
{
    m_countOnline = online;
    pocetclankov->setText(countLine(rowCount(), online));
}

// For 3 articles, "1XXX1 articles offline" becomes "3 articles offline / " plus online. A null
// online text shows x_clankov_online() as it stands, but an empty one shows nothing.
QString articleslist_window::countLine(int offline, const QString &online)
{
    QString text = offline == 1 ? mas_1_clanok_offline() : mas_x_clankov_offline();
    const int at = text.indexOf(QLatin1String("1XXX1"));
    if (at >= 0)
        text.replace(at, 5, QString::number(offline));
    return text + QStringLiteral(" / ") + (online.isNull() ? x_clankov_online() : online);
}

QString articleslist_window::onlineCount(int held, qint64 total)
{
    // The records held so far and, in brackets, how many the site has: 3(12).
    QString text = total == 1 ? x_clanok_online() : x_clankov_online();
    // Held 3 of 12 turns "---" into "3(12)"; the singular text is chosen only when total is 1.
    const int at = text.indexOf(QLatin1String("---"));
    if (at >= 0)
        text.replace(at, 3, QString::number(held) + QLatin1Char('(') + QString::number(total) + QLatin1Char(')'));
    return text;
}

void articleslist_window::langsocket_Finished(const HttpResult &result)
{
    if (!result.ok()) {
        // The site was not reached: the chain ends and nobody is unpaired.
        m_runActive = false;
        setCountLine(nedostupny_web());
        return;
    }
    // The status is visible to unusableReason during the dispatch and is then reset to 200 for
    // checks made outside a reply.
    m_replyStatus = result.status;
    langsocket_PageReceived(result.body);
    m_replyStatus = 200;
}

// ---- the reply dispatch ----

void articleslist_window::langsocket_PageReceived(const QByteArray &content)
{
    // Replies drive a chain: columns, picture width, lead length and attachment size, then
    // languages, then the online list pages. Each handler sets its step bit and posts the next
    // request.
    const ServerReply reply = ServerReply::parse(content);
    App &app = App::instance();
    const QString &tag = reply.tag;
    const quint64 exchange = m_exchange;
    // A reply that does not continue the run ends it.
    const bool runWasActive = m_runActive;
    // Only the languages branch and a list page of a still-active run set m_runActive again.
    m_runActive = false;
    if (tag == QLatin1String("in_get_mojerubrikylist")) {
        if (!reply.passesCheck()) {
            chainFailed(unusableReason(reply));
            Dialogs::message(this, QStringLiteral("Authorization failed: 3"));
            return;
        }
        // Part 0 of the payload sets the column restriction flag, and part 1 holds the column
        // list. An empty payload leaves the known columns unchanged.
        const QStringList parts = reply.payload.split(QLatin1String(ServerSeparators::Restriction));
        if (!reply.payload.trimmed().isEmpty())
            zmontujrubriky(parts.value(1));
        app.xs_usertype = ModulF::leadingInt(reply.part2);
        app.xs_obmedzitrubriky = parts.value(0) != QLatin1String("sitamdavajcolenchces");
        m_settingsArrived |= ColumnsStep;
        getwebcontpicwidth();
    } else if (tag == QLatin1String("in_get_sirkacontpics")) {
        const qint64 n = ModulF::leadingInt64(reply.payload);
        // Only values above 100 and up to the bound are taken, e.g. "800" sets 800 and "50" is
        // ignored. The chain continues either way.
        if (n > 100 && n <= kMaxPicWidth && n != app.xs_picwidth)
            app.xs_picwidth = int(n);
        m_settingsArrived |= PictureWidthStep;
        getwebtextleadlenght();
    } else if (tag == QLatin1String("in_get_najviacznakovuvodu")) {
        const qint64 n = ModulF::leadingInt64(reply.payload);
        if (n > 100 && n <= kMaxLeadChars && n != app.xs_leadchars)
            app.xs_leadchars = int(n);
        m_settingsArrived |= LeadStep;
        getprilohasize();
    } else if (tag == QLatin1String("in_get_povedzkolkomozem")) {
        const qint64 n = ModulF::leadingInt64(reply.payload);
        if (n > 0 && n <= kMaxAttachmentKb)
            app.xs_priloha_kb = n;
        m_settingsArrived |= AttachmentStep;
        getweblangs();
    } else if (tag == QLatin1String("in_get_poslimijazyky")) {
        // Codes are trimmed, checked and deduplicated. An empty result keeps the previous language
        // list.
        QStringList codes;
        for (const QString &c : reply.payload.split(QLatin1String(ServerSeparators::Languages))) {
            const QString code = c.trimmed();
            if (validLanguageCode(code) && !codes.contains(code))
                codes.append(code);
        }
        if (!codes.isEmpty())
            app.xs_weblangs = codes;
        if (app.xs_sellang.trimmed().isEmpty() && !app.xs_weblangs.isEmpty())
            app.xs_sellang = app.xs_weblangs.first();
        // The held online records are cleared so that the new run counts from 0.
        app.xs_remclanky.clear();
        if (prefsw::isOpen()) {
            if (auto *popup = prefsw::existing()->findChild<QComboBox *>(QStringLiteral("langpopup"))) {
                popup->clear();
                popup->addItems(app.xs_weblangs);
                // The open preferences popup is refilled and selects the selected language, or the
                // first entry when it is not in the list.
                const int row = app.xs_weblangs.lastIndexOf(app.xs_sellang);
                if (popup->count() > 0)
                    popup->setCurrentIndex(row >= 0 ? row : 0);
            }
        }
        // Without an account the online list is not asked for: the site would refuse it.
        if (!hasAccount())
            return;
        // Run state is reset, then set for the first request: one request sent, asked at index 0,
        // seen once.
        m_runActive = true;
        m_runNumbers.clear();
        m_runTotal = -1;
        m_runRequests = 0;
        m_lastIndex = -1;
        m_sameIndex = 0;
        const FormData next = get_remclanky(kSentinel, reply.check);
        ++m_runRequests;
        m_lastIndex = 0;
        m_sameIndex = 1;
        postRequest(next, true);
    } else if (tag == QLatin1String("in_get_overmojurubriku")) {
        if (!reply.passesCheck()) {
            Dialogs::message(this, QStringLiteral("Authorization failed: 1"));
            return;
        }
        // A fixed payload token means no column restriction applies. Any other payload is the
        // allowed column list.
        if (reply.payload == QLatin1String("pokojnesidavajrubrikuakulenchces"))
            butta_posliclanok();
        else
            obmedzenerubriky(reply.payload);
    } else if (tag != QLatin1String("in_get_ziskajclanky")) {
        // An error page, the site's error tag, bytes that are no reply: the chain stops here.
        chainFailed(unusableReason(reply));
        return;
    }

    // A list page arriving after the run ended, e.g. after another post, is ignored.
    if (tag != QLatin1String("in_get_ziskajclanky") || !runWasActive)
        return;
    if (!reply.passesCheck()) {
        chainFailed(unusableReason(reply));
        return;
    }
    m_runActive = true;
    const QStringList parts = reply.payload.split(QLatin1String(ServerSeparators::OnlineCount));
    const QString record = parts.value(0);
    const qint64 total = ModulF::leadingInt64(parts.value(1));
    // The total is taken from the first page only and bounded to 0 to 1000000. It limits the run's
    // request count below.
    if (m_runTotal < 0)
        m_runTotal = int(qBound(qint64(0), total, qint64(1000000)));
    const int held = int(app.xs_remclanky.size());
    setCountLine(onlineCount(held, total));
    // The no-articles message is shown only once per application run.
    if (total < 1 && !app.zzvar_noarticlesmsgbox) {
        app.zzvar_noarticlesmsgbox = true;
        QString text = msgb_noarticles();
        text.replace(text.indexOf(QLatin1String("XXXNEW_ARTICLE_BUTTXXX")), 22, AppTexts::tm_novy_clanok());
        const int send = text.indexOf(QLatin1String("XXXSEND_ACTICLE_BUTTXXX"));
        if (send >= 0)
            text.replace(send, 23, bt_posli());
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        Dialogs::message(this, text);
        // The modal message can let other replies arrive, so the run goes on only if no other post
        // happened and the run is still active.
        if (exchange != m_exchange || !m_runActive)
            return; // another exchange began meanwhile
    }
    // held counts records before this page's record is added, and index counts them after. When
    // the site keeps sending empty records, m_sameIndex goes 2, 3, 4, so the third stalled reply
    // ends the run. With a total of 5, at most 6 requests are sent.
    if (held < total && total > 0) {
        const FormData next = get_remclanky(record, reply.check);
        const int index = int(app.xs_remclanky.size());
        m_sameIndex = index == m_lastIndex ? m_sameIndex + 1 : 1;
        m_lastIndex = index;
        if (m_sameIndex > 3 || m_runRequests >= m_runTotal + 1) {
            // The site does not move on: the run ends unfinished.
            endRun(false);
            return;
        }
        ++m_runRequests;
        postRequest(next, true);
        return;
    }
    endRun(true);
}

void articleslist_window::endRun(bool complete)
{
    // An unfinished run unpairs nothing and does not enable the buttons again.
    m_runActive = false;
    if (!complete)
        return;
    zmaz_mrtve_idcka();
    abb_stiahni->setEnabled(true);
    abb_posli->setEnabled(true);
    updatemodule::update_1getsend(false);
}

// ---- the online list merge ----

const QMultiHash<int, int> &articleslist_window::rowsByNumber()
{
    // Online number to row indices, rebuilt lazily. Rows with a number below 1 are left out, and
    // several rows may share a number.
    if (!m_rowsByNumberValid) {
        m_rowsByNumber.clear();
        for (int i = rowCount() - 1; i >= 0; --i) {
            const int n = row(i).onlineNumber();
            if (n >= 1)
                m_rowsByNumber.insert(n, i);
        }
        m_rowsByNumberValid = true;
    }
    return m_rowsByNumber;
}

FormData articleslist_window::get_remclanky(const QString &record, const QString &check)
{
    // For the first request of a run the sentinel adds no record and only the request is built.
    Q_UNUSED(check)
    App &app = App::instance();
    if (record != kSentinel && !record.trimmed().isEmpty()) {
        // Only the site's eight fields; the local paths come from the rows.
        QStringList fields = ModulF::uprav(record, false).split(QLatin1String(ServerSeparators::OnlineField));
        if (fields.size() > 8)
            fields = fields.mid(0, 8);
        const int number = ModulF::leadingInt(fields.value(0));
        QString langs = fields.value(6);
        // Field 6 loses its first and last character and its ';' becomes ", ". For example,
        // "[en;de]" with a field 7 of "4" gives the mark "en, de(4)".
        langs = langs.size() >= 2 ? langs.mid(1, langs.size() - 2) : QString();
        langs.replace(QLatin1Char(';'), QStringLiteral(", "));
        const QString mark =
            langs + QLatin1Char('(') + QString::number(ModulF::leadingInt64(fields.value(7))) + QLatin1Char(')');
        if (number >= 1) {
            m_runNumbers.insert(number);
            QList<int> rows = rowsByNumber().values(number);
            std::sort(rows.begin(), rows.end());
            for (int r : rows) {
                // The record is padded to 8 fields, then gets one folder per matched row. A record
                // whose number is below 1 is kept without folders.
                while (fields.size() < 8)
                    fields.append(QString());
                fields.append(row(r).folder);
                updateRow(r, [&mark](ArticleRow &ar) {
                    ar.online = mark;
                    ar.matched = true;
                });
            }
        }
        app.xs_remclanky.append(fields.join(QLatin1String(ServerSeparators::OnlineField)));
    }
    FormData form = ServerProtocol::listRequest(QLatin1String(ServerActions::ZiskajClanky), app.xs_sellang);
    // "no" tells the site how many records are held, which is the index of the next record.
    form.set(QStringLiteral("no"), qint64(app.xs_remclanky.size()));
    return form;
}

// After a complete run, rows that were not matched and whose number the run did not list become
// "-", and their id.txt is deleted. Folders that are not absolute, no longer exist or have no page
// in the selected language are left alone.
void articleslist_window::zmaz_mrtve_idcka()
{
    const App &app = App::instance();
    // Only a language the site knows says which articles are missing online.
    if (!app.xs_weblangs.contains(app.xs_sellang))
        return;
    for (int i = 0; i < rowCount(); ++i) {
        const ArticleRow &r = row(i);
        if (r.matched || m_runNumbers.contains(r.onlineNumber()))
            continue;
        const QFileInfo folder(r.folder);
        if (r.folder.isEmpty() || !folder.isAbsolute() || !folder.isDir())
            continue;
        // An article without a page in this language cannot be online in it.
        if (ArticleFolder::pagePath(r.folder, app.xs_sellang).isEmpty())
            continue;
        updateRow(i, [](ArticleRow &ar) { ar.number = QStringLiteral("-"); });
        QFile::remove(folder.absoluteFilePath() + QStringLiteral("/id.txt"));
    }
    // Numbers changed, so the number index is rebuilt on next use.
    m_rowsByNumberValid = false;
}

// ---- Send: the column check ----

void articleslist_window::abb_posli_Action()
{
    const App &app = App::instance();
    // User type 4 or an unrestricted account sends at once. Otherwise the site is first asked for
    // the allowed columns.
    if (app.xs_usertype == 4 || !app.xs_obmedzitrubriky) {
        butta_posliclanok();
        return;
    }
    postRequest(ServerProtocol::listRequest(QLatin1String(ServerActions::OverMojuRubriku)));
}

void articleslist_window::obmedzenerubriky(const QString &allowed)
{
    const QStringList items = allowed.split(QLatin1Char(';'));
    const SelectedArticle a = selectedArticle();
    QList<FixEntry> fixes;
    if (!a.folder.isEmpty()) {
        for (const QString &lang : App::instance().xs_weblangs) {
            const QString pageFile = ArticleFolder::pagePath(a.folder, lang);
            QFile f(pageFile);
            if (pageFile.isEmpty() || !f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray page = f.readAll();
            // Here the column is r1 "--" r2 without spaces, unlike a row's " -- ". It is compared
            // with the allowed items ignoring case, and a page with both markers empty is skipped.
            const QString column = QString::fromUtf8(markerValue(page, "<!--r1//-->")).trimmed() + QStringLiteral("--")
                                   + QString::fromUtf8(markerValue(page, "<!--r2//-->")).trimmed();
            if (column.trimmed() == QLatin1String("--"))
                continue;
            bool ok = false;
            for (const QString &item : items)
                if (item.compare(column, Qt::CaseInsensitive) == 0) {
                    ok = true;
                    break;
                }
            if (!ok)
                fixes.append(FixEntry{f.fileName(), column, lang});
        }
    }
    // No mismatching page, or no selected folder, sends at once. Otherwise the dialog gets the
    // allowed items and each mismatching page with its column and language.
    if (fixes.isEmpty()) {
        butta_posliclanok(a.folder, a.number);
        return;
    }
    fixnirubriku *dialog = fixnirubriku::showWindow();
    dialog->fill(items, fixes, this, a.folder);
}

// ---- Pair ----

void articleslist_window::abb_sparuj_Action()
{
    const SelectedArticle a = selectedArticle();
    // Page 0 of PagePanel1 is the list view, where any selected row counts. On the other page, the
    // tree's current item must be an article row.
    const bool selected = PagePanel1->currentIndex() == 0 ? !clankylist->selectionModel()->selectedRows().isEmpty()
                                                          : isTreeArticleRow(artlistrubriky->currentItem());
    if (!selected)
        return;
    priradremclanok *dialog = priradremclanok::showWindow();
    dialog->sidloclanku = a.folder;
    // With no folder the dialog gets no owner window.
    dialog->matka = a.folder.isEmpty() ? nullptr : this;
}

bool articleslist_window::_InternetSparuj_Action()
{
    abb_sparuj_Action();
    return false;
}
