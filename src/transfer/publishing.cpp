// Publishing: the upload page's OK, the publish run over one article or the
// whole list, the publish request, its replies and the FTP upload of the
// article's files.
#include "stiahniclanok.h"

#include "app.h"
#include "articlefolder.h"
#include "articleplacement.h"
#include "dialogs.h"
#include "ftp_functions.h"
#include "ftpuploadjob.h"
#include "httpclient.h"
#include "modulf_article.h"
#include "publishrequest.h"
#include "serverprotocol.h"
#include "socket_command.h"
#include "texthelpers.h"
#include "transferhost.h"
#include "transfertexts.h"
#include "uploadqueue.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>

namespace {

int chosenUpload(QRadioButton *const (&group)[3])
{
    for (int i = 0; i < 3; ++i) {
        if (group[i]->isChecked())
            return i;
    }
    return -1;
}

} // namespace

void stiahniclanok::b2_okbutt_Action()
{
    // One ticket per run: OK comes back only when the run stops.
    if (runInProgress)
        return;
    const int option = chosenUpload(uploadradio);
    if (option == 0 || option == 1) {
        // Sending as an update needs the number; sending as new only carries it.
        if (folderMovedAway() || !takeCurrentNumber(option == 0))
            return;
    }
    aakcia = QStringLiteral("posielam1 clanok novy");
    b2_okbutt->setEnabled(false);
    // A send-all run works on the rows as they are now; a rescan meanwhile changes nothing.
    m_sendRows.clear();
    if (TransferHost *h = host()) {
        const int rows = h->articleRowCount();
        for (int i = 0; i < rows; ++i) {
            const QStringList f = h->articleRowRecord(i).split(QStringLiteral(":/\\:"));
            m_sendRows.append({f.value(1), ModulF::leadingInt(f.value(0))});
        }
    }
    prosimlistok(true);
}

void stiahniclanok::b2_posielam1()
{
    rec.artvar_1rubrika.clear();
    rec.artvar_2titulka.clear();
    rec.artvar_3utext.clear();
    rec.artvar_4maintext.clear();
    rec.artvar_5klucslovo.clear();
    rec.artvar_autor.clear();
    rec.artvar_cislo.clear();
    rec.artvar_datum_akt.clear();
    rec.artvar_datum_modif.clear();
    rec.artvar_lang.clear();
    rec.artvar_poradiejazykov.clear();
    rec.artvar_upic.clear();
    rec.artvar_pocetobrazkov.clear();
    z4_todo_listbox->clear();
    m_filesNotSent.clear();
    m_notPublished.clear();
    m_uploadNotes.clear();
    m_archiveHeld.clear();
    m_archivesHeld.clear();
    runInProgress = true;
    zzaver_close->hide();

    const int option = chosenUpload(uploadradio);
    startSteps(TransferTexts::lbstep_poslat_clanok(),
               upload_onlytext->isChecked() ? QString() : TransferTexts::lbstep_poslat_obrazky());
    PagePanel1->setCurrentIndex(4);
    QPointer<stiahniclanok> self(this);
    if (option == 0 || option == 1) {
        sel_cislo_clanku_z_articleslist_window = -1;
        const bool update = option == 0;
        aakcia = update ? QStringLiteral("posielam1 clanok update") : QStringLiteral("posielam1 clanok novy");
        if (!m2_naplnlocalclankom(sel_clanok, QString::fromLatin1(update ? ServerActions::PosliUpdateClanku
                                                                         : ServerActions::PosliNovyClanok))) {
            if (self)
                stopRun();
            return;
        }
        z4_status_dlul->setText(update ? TransferTexts::posielam_clanok() + QLatin1Char(' ')
                                             + QString::number(sel_clanok_remno)
                                       : TransferTexts::posielam_clanok());
        return;
    }
    if (option != 2) {
        stopRun();
        return;
    }
    if (m_sendRows.isEmpty()) {
        stopRun();
        Dialogs::message(this, TransferTexts::no_local_articles());
        return;
    }
    sel_cislo_clanku_z_articleslist_window = int(m_sendRows.size()) - 1;
    sendRow(sel_cislo_clanku_z_articleslist_window);
}

// Sends the row at index row of the run's rows; rows without anything to
// send are passed over and named when the run ends.
void stiahniclanok::sendRow(int row)
{
    for (; row >= 0; --row) {
        sel_cislo_clanku_z_articleslist_window = row;
        const auto [folder, listed] = m_sendRows.at(row);
        const int number = Transfer::currentNumber(folder, listed);
        sel_clanok = folder;
        const bool update = number > 0;
        sel_clanok_remno = update ? number : 0;
        aakcia = update ? QStringLiteral("posielam1 clanok update") : QStringLiteral("posielam1 clanok novy");
        QPointer<stiahniclanok> self(this);
        if (m2_naplnlocalclankom(folder, QString::fromLatin1(update ? ServerActions::PosliUpdateClanku
                                                                    : ServerActions::PosliNovyClanok))) {
            z4_status_dlul->setText(update ? TransferTexts::posielam_clanok() + QLatin1Char(' ')
                                                 + QString::number(sel_clanok_remno)
                                           : TransferTexts::posielam_clanok());
            return;
        }
        if (!self || !runInProgress)
            return;
        m_notPublished << QFileInfo(folder).fileName();
    }
    sel_cislo_clanku_z_articleslist_window = -1;
    vsetkoposlane();
}

bool stiahniclanok::m2_naplnlocalclankom(const QString &folder, const QString &akcia)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const App &app = App::instance();
    Publish::Inputs in;
    in.folder = folder;
    in.akcia = akcia;
    in.ticket.name1 = uvt_s1;
    in.ticket.value1 = uvt_mojlistok;
    in.ticket.name2 = uvt_s2;
    in.ticket.value2 = uvt_totochce;
    in.fullName = app.xs_fullname;
    in.weblangs = app.xs_weblangs;
    in.userType = app.xs_usertype;
    in.onlineNumber = sel_clanok_remno;
    in.onlyText = upload_onlytext->isChecked();
    const Publish::Request request = Publish::build(in);
    // A request without any language would empty the online article.
    if (request.listed.isEmpty()) {
        if (sel_cislo_clanku_z_articleslist_window < 0)
            Dialogs::message(this, TransferTexts::nothing_to_send().replace(QStringLiteral("XXX"),
                                                                            QFileInfo(folder).fileName()));
        return false;
    }
    rec.artvar_upic = {request.upic};
    rec.artvar_pocetobrazkov = {request.fileCount};
    z4_progressbar->setRange(0, request.progressMaximum);
    z4_progressbar->setValue(0);
    return postForm(request.form);
}

void stiahniclanok::publishResult(bool isNew, const ServerReply &reply)
{
    if (reply.item(0) != QLatin1String("OK")) {
        stopRun();
        Dialogs::message(this, reply.payload);
        return;
    }
    if (isNew) {
        const int number = ModulF::leadingInt(reply.item(1));
        if (number < 1) {
            // Its files would be stored under another article's number.
            stopRun();
            Dialogs::message(this, reply.payload);
            return;
        }
        sel_clanok_remno = number;
        QString error;
        if (!sel_clanok.isEmpty() && !ArticleFolder::writeOnlineNumber(sel_clanok, number, reply.item(2), &error)) {
            // The folder does not know its online article: the next send
            // would publish it as new a second time, and files sent now
            // would belong to an article the folder is not paired with. The
            // run stops here and the user learns the number to pair it with.
            const QString text = TransferTexts::number_not_stored()
                                     .replace(QStringLiteral("1XXX1"), QString::number(number))
                                     .replace(QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName());
            stopRun();
            Timer1->stop();
            setStepPicture(0, 2);
            setStepPicture(1, 0);
            z4_status_dlul->setText(text);
            zzaver_close->show();
            Dialogs::message(this, text, error);
            return;
        }
    }
    // The texts are online now.
    setStepPicture(0, 2);
    const bool upic = !rec.artvar_upic.isEmpty() && rec.artvar_upic.last();
    const int files = rec.artvar_pocetobrazkov.isEmpty() ? 0 : rec.artvar_pocetobrazkov.last();
    if (upic || files > 0)
        posliobrazky(upic);
    else
        vsetkoposlane();
}

void stiahniclanok::posliobrazky(bool)
{
    const App &app = App::instance();
    if (ycs) {
        ycs->abort();
        ycs->deleteLater();
    }
    ycs = new socket_command(this);
    FtpUploadJob job;
    // The site's host; a port in the site address is the web server's, the
    // FTP server always listens on 21.
    const QString host = ModulF::baseadresa(app.xs_adresa, 1);
    const QString ftpHost = QUrl(QStringLiteral("ftp://") + host).host();
    job.cs_adresa = ftpHost.isEmpty() ? host : ftpHost;
    job.cs_directory = ModulF::baseadresa(app.xs_adresa, 2);
    job.cs_user = app.xs_fmeno;
    job.cs_password = app.xs_fheslo;
    job.cs_tls = !app.xs_bezgoril;
    job.cs_port = 21;
    job.v_ts_editfield = xxEditField;
    job.sel_clanok_remno = sel_clanok_remno;
    // Sent as new, the article's number is fresh: no earlier copies to ask about.
    job.v_update = aakcia == QLatin1String("posielam1 clanok update");
    // Attachments over the limit: nothing goes but the texts (the end says so).
    if (ModulF::bajtynakilobajty(ftp_queue::attachmentBytes(sel_clanok)) > app.xs_priloha_kb) {
        m_filesNotSent << QFileInfo(sel_clanok).fileName();
        vsetkoposlane();
        return;
    }
    QString archiveError;
    job.v_localfiles = ftp_queue::fromArticleFolder(sel_clanok, &archiveError);
    // A file a save dropped but could not delete is no longer the article's:
    // the site gets exactly what the article shows.
    for (const QString &item : ModulF::placement::leftBehind(sel_clanok))
        job.v_localfiles.removeAll(sel_clanok + QLatin1Char('/') + item);
    m_archiveHeld.clear();
    if (!archiveError.isEmpty()) {
        // An archive that cannot go stays at home and the rest goes: the box
        // says so, and the end names the archive among the files not sent.
        // (A repair that let it go is only told.)
        const QString zip = sel_clanok + QStringLiteral("/files/articlefiles.zip");
        const bool held = !job.v_localfiles.contains(zip);
        if (held)
            m_archiveHeld = ModulF::fillPlaceholders(TransferTexts::unsent_unknown(),
                                                     {{QStringLiteral("XXX"), QFileInfo(zip).fileName()}});
        QPointer<stiahniclanok> self(this);
        if (held)
            Dialogs::message(this,
                             ModulF::fillPlaceholders(TransferTexts::archive_stays_home(),
                                                      {{QStringLiteral("XXX"), QDir::toNativeSeparators(zip)}}),
                             archiveError);
        else
            Dialogs::message(this, archiveError);
        if (!self)
            return;
    }

    if (job.v_localfiles.isEmpty()) {
        vsetkoposlane();
        return;
    }
    // The bar follows the bytes of the files; when they hold none, the
    // client's steps (twice per file and once for the last).
    qint64 bytes = 0;
    for (const QString &file : std::as_const(job.v_localfiles))
        bytes += QFileInfo(file).size();
    m_barFollowsBytes = bytes > 0;
    z4_progressbar->setValue(0);
    z4_progressbar->setMaximum(m_barFollowsBytes ? kByteBarSteps : int(2 * job.v_localfiles.size() - 1));
    job.statusokno = this;
    socket_command *client = ycs;
    connect(client, &socket_command::closed, client, &QObject::deleteLater);
    if (!client->start(job) && client->outcome() != socket_command::Outcome::Failed)
        vsetkoposlane();
}

void stiahniclanok::vsetkoposlane()
{
    if (!m_archiveHeld.isEmpty()) {
        m_archivesHeld << ModulF::fillPlaceholders(TransferTexts::texts_online_files_not_sent(),
                                                   {{QStringLiteral("1XXX1"), m_archiveHeld},
                                                    {QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName()}});
        m_archiveHeld.clear();
    }
    if (sel_cislo_clanku_z_articleslist_window > -1) {
        const int next = sel_cislo_clanku_z_articleslist_window - 1;
        if (next > -1) {
            z4_todo_listbox->clear();
            sendRow(next);
            return;
        }
        sel_cislo_clanku_z_articleslist_window = -1;
    }
    QString status = TransferTexts::vsetko_poslane();
    showFinished(status);
    if (!m_filesNotSent.isEmpty() || !m_notPublished.isEmpty() || !m_uploadNotes.isEmpty()
        || !m_archivesHeld.isEmpty()) {
        // Nothing held back, nor a copy left on the site, passes as sent: the window stays open.
        Timer1->stop();
        // an archive that stayed at home: not everything was sent
        if (!m_archivesHeld.isEmpty())
            status = m_archivesHeld.join(QLatin1Char('\n'));
        if (!m_filesNotSent.isEmpty())
            status += QLatin1Char('\n')
                      + TransferTexts::files_not_sent().replace(QStringLiteral("XXX"),
                                                                m_filesNotSent.join(QStringLiteral(", ")));
        if (!m_notPublished.isEmpty())
            status += QLatin1Char('\n')
                      + TransferTexts::nothing_to_send().replace(QStringLiteral("XXX"),
                                                                 m_notPublished.join(QStringLiteral(", ")));
        if (!m_uploadNotes.isEmpty())
            status += QLatin1Char('\n') + m_uploadNotes.join(QLatin1Char('\n'));
        z4_status_dlul->setText(status);
    }
}

// ---- what the FTP client reports ----

void stiahniclanok::ftpStatusText(const QString &text)
{
    z4_status_dlul->setText(text);
}

void stiahniclanok::ftpProgressStep()
{
    if (m_barFollowsBytes)
        return;
    z4_progressbar->setValue(qMin(z4_progressbar->maximum(), z4_progressbar->value() + 1));
}

void stiahniclanok::ftpByteCount(qint64 sent, qint64 total)
{
    z4_dlbytes->setText(ftp_functions::byteLine(sent, total));
}

void stiahniclanok::ftpQueueBytes(qint64 sent, qint64 total)
{
    if (!m_barFollowsBytes || total <= 0)
        return;
    z4_progressbar->setValue(int(qBound(qint64(0), sent * kByteBarSteps / total, qint64(kByteBarSteps))));
}

QString stiahniclanok::unsentFilesText() const
{
    QStringList lines;
    if (!ycs)
        return QString();
    for (const socket_command::UnsentFile &f : ycs->unsentFiles()) {
        if (!f.leftBehind.isEmpty())
            lines << ModulF::fillPlaceholders(TransferTexts::unsent_left_behind(),
                                              {{QStringLiteral("1XXX1"), f.leftBehind},
                                               {QStringLiteral("XXX"), f.localName}});
        if (!f.completeCopy.isEmpty())
            lines << ModulF::fillPlaceholders(TransferTexts::unsent_complete_copy(),
                                              {{QStringLiteral("1XXX1"), f.completeCopy},
                                               {QStringLiteral("XXX"), f.localName}});
        using Online = socket_command::UnsentFile::Online;
        QString line;
        switch (f.online) {
        case Online::EarlierKept:
            line = TransferTexts::unsent_kept();
            break;
        case Online::Missing:
            line = TransferTexts::unsent_missing();
            break;
        case Online::Unknown:
            line = TransferTexts::unsent_unknown();
            break;
        case Online::MaybeGone:
            line = TransferTexts::unsent_maybe_gone();
            break;
        case Online::Unconfirmed:
            line = TransferTexts::unsent_unconfirmed();
            break;
        case Online::NewOnline:
            line = TransferTexts::unsent_new_online();
            break;
        }
        lines << ModulF::fillPlaceholders(line, {{QStringLiteral("XXX"), f.localName}});
    }
    return lines.join(QLatin1Char('\n'));
}

void stiahniclanok::ftpAllSent()
{
    // Sent, with something the site should know of: it stays on show.
    if (ycs && !ycs->errorMessage().isEmpty())
        m_uploadNotes << ycs->errorMessage();
    vsetkoposlane();
}

void stiahniclanok::ftpCopyLeft(const QString &text)
{
    // after the stop's status: the copy the server did not say it removed
    z4_status_dlul->setText(z4_status_dlul->text() + QLatin1Char('\n') + text);
}

void stiahniclanok::ftpStopped(bool cancelled, const QString &message)
{
    // The texts went online before the upload started: the status says so,
    // and names the files the site still lacks.
    // an archive that stayed at home leads the files not sent
    const QString notSent = m_archiveHeld.isEmpty() ? unsentFilesText()
                                                    : m_archiveHeld + QLatin1Char('\n') + unsentFilesText();
    stopRun();
    Timer1->stop();
    setStepPicture(0, 2);
    setStepPicture(1, 0);
    // (and the articles of the run before it whose archive stayed at home, first)
    m_archivesHeld << ModulF::fillPlaceholders(cancelled ? TransferTexts::upload_cancelled()
                                                         : TransferTexts::texts_online_files_not_sent(),
                                               {{QStringLiteral("1XXX1"), notSent},
                                                {QStringLiteral("XXX"), QFileInfo(sel_clanok).fileName()}});
    z4_status_dlul->setText(m_archivesHeld.join(QLatin1Char('\n')));
    m_archivesHeld.clear();
    m_archiveHeld.clear();
    zzaver_close->show();
    if (!cancelled)
        Dialogs::message(this, message);
}
