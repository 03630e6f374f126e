#pragma once
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ftpstatuswindow.h"
#include "transferlogic.h"

class HttpClient;
struct HttpResult;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TransferHost;
class ArticleEditors;
class socket_command;
struct FtpUploadJob;
struct ServerReply;
class FormData;

// The transfer window: downloads online articles into the articles folder,
// publishes local ones and deletes articles on the computer, on the web or
// both. One run at a time; every server request and file download goes
// through its HTTP client a0_ul_dl, and each reply is routed by the pending
// action aakcia.
class stiahniclanok : public QWidget, public FtpStatusWindow
{
    Q_OBJECT
public:
    // The single window, created (not shown) when none exists.
    static stiahniclanok *instance();
    // The open window, or nullptr; never creates one.
    static stiahniclanok *existing();
    // Creates the window when needed and brings it to the front.
    static stiahniclanok *showWindow();

    // The three ways the articles list opens the window: the article's
    // folder ("" for none) and the online number the list shows (below 1 for
    // none). A folder's own id.txt wins over the listed number, here and
    // again when OK starts the command.
    static void openDownloadPage(const QString &folder, int listed);
    static void openUploadPage(const QString &folder, int listed);
    static void openDeletePage(const QString &folder, int listed);

    // The articles list, reached through the provider the program sets.
    static void setHostProvider(std::function<TransferHost *()> provider);
    // The article editors, set by the program (nullptr: none are known).
    static void setArticleEditors(ArticleEditors *editors);

    // ---- controls ----
    QStackedWidget *PagePanel1 = nullptr;
    // download page
    QLabel *StaticText1 = nullptr;
    QTreeWidget *ListBox1 = nullptr;
    QRadioButton *downloadradio[3] = {};
    QCheckBox *zmazat_lokalne = nullptr;
    QPushButton *b1_okbutt = nullptr;
    QPushButton *b1_cancelbutt = nullptr;
    // upload page
    QRadioButton *uploadradio[3] = {};
    QCheckBox *upload_onlytext = nullptr;
    QLabel *uploadtoobig = nullptr;
    QPushButton *b2_okbutt = nullptr;
    QPushButton *b2_cancelbutt = nullptr;
    // delete page
    QRadioButton *deleteradio[3] = {};
    QPushButton *b3_okbutt3 = nullptr;
    QPushButton *b3_cancelbutt = nullptr;
    // progress page
    QPlainTextEdit *xxEditField = nullptr;
    QLabel *z4_status_dlul = nullptr;
    QProgressBar *z4_progressbar = nullptr;
    QLabel *z4_dlbytes = nullptr;
    QTreeWidget *z4_todo_listbox = nullptr;
    QPushButton *zzaver_close = nullptr;
    QTimer *Timer1 = nullptr;
    HttpClient *a0_ul_dl = nullptr;

    // ---- transfer record ----
    QString sel_clanok;       // local article folder, "" for none
    int sel_clanok_remno = 0; // its online number, 0 for none
    Transfer::TransferRecord rec;
    QString ulozdo; // folder the download writes into, "" for none
    QString aakcia; // pending action
    int alast_dl_pic = 0;
    int alast_dl_picartno = 0;
    int alast_dl_file = 0;
    int alast_dl_fileartno = 0;
    int z_pocet_remclankov = 0;
    int sel_cislo_clanku_z_articleslist_window = -1;
    QPointer<socket_command> ycs;
    QString uvt_mojlistok, uvt_totochce, uvt_akciaklapka, uvt_s1, uvt_s2;

    // ---- handlers ----
    void downloadradio_Action(int index);
    void ListBox1_Change();
    void uploadradio_Action(int index);
    void upload_onlytext_Action();
    void b1_okbutt_Action();
    void b3_okbutt3_Action();
    void zzaver_close_Action();
    void Timer1_Action();

    // ---- server dialogue ----
    void prosimlistok(bool forUpload);
    void a0_ul_dl_PageReceived(const QByteArray &content);
    void a0_ul_dl_Error(int code, const QString &explanation);
    void a0_ul_dl_DownloadComplete(const HttpResult &result);
    void a0_ul_dl_ReceiveProgress(qint64 received, qint64 total);
    bool a0_ul_dl_SendProgress(qint64 sent, qint64 left);
    void m1_vecimasina(const QString &payload);
    void vsetkostiahnute();
    void b3_mazem();
    // ---- publishing ----
    void b2_okbutt_Action();
    void b2_posielam1();
    // Posts the publish request of folder; false when nothing was posted.
    bool m2_naplnlocalclankom(const QString &folder, const QString &akcia);
    void posliobrazky(bool introPicture);
    void vsetkoposlane();

    // The FTP client tells the window how its job goes.
    void ftpStatusText(const QString &text) override;
    void ftpProgressStep() override;
    void ftpByteCount(qint64 sent, qint64 total) override;
    void ftpQueueBytes(qint64 sent, qint64 total) override;
    void ftpAllSent() override;
    void ftpStopped(bool cancelled, const QString &message) override;
    void ftpCopyLeft(const QString &text) override;

    // Whether a run is under way (its replies or files are awaited); the
    // openers then only bring the window forward.
    bool runInProgress = false;
    bool running() const { return runInProgress; }
    static bool isOpen() { return existing() != nullptr; }
    // The step list's rows: name and whether the row shows the tick.
    int stepCount() const;

    // Every way of closing the window ends here.
    void closeWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Takes the online number from the article folder as it is now; when
    // required and the folder holds none, tells the user and returns false.
    bool takeCurrentNumber(bool required);
    // The default and cancel buttons of the page shown (null when the page has none that works now).
    QPushButton *defaultButton() const;
    QPushButton *cancelButton() const;
    bool uploading() const;
    // Whether the attachments of sel_clanok exceed the site's limit.
    bool attachmentsOverLimit() const;

private:
    stiahniclanok();
    ~stiahniclanok() override;
    void buildForm();
    void Event_Open();
    bool Event_CancelClose();

    // Posts a request of the transfer window; false (with a message) when it cannot be sent.
    bool postForm(const FormData &form);
    // A reply page; answersRequest when it is the answer to the post in flight
    // (a stray reply that cannot be used is dropped, an answer ends the run).
    void handleReply(const QByteArray &content, bool answersRequest, int httpStatus);
    // The request in flight got no answer the run can use: the run ends,
    // with a beep and the reason on the status line (a box while a ticket
    // is awaited on the option pages), and the window can be closed.
    void endWithoutAnswer(const QString &text);
    // Whether the failed post was an article sent as new that the site may
    // have published all the same (the request may have reached it).
    bool mayHavePublished(const HttpResult &result) const;
    void newMayBePublished(const QString &reason);
    // Why a reply cannot be used, for the status line.
    QString unusableReason(const ServerReply &reply, bool checkPassed, int httpStatus) const;
    void applyProxy();
    void startSteps(const QString &first, const QString &second);
    void setStepPicture(int row, int which); // 0 none, 1 arrow, 2 tick
    void showFinished(const QString &status);
    // The run ended unfinished: the reason on the status line, the bar no
    // longer busy, Close shown.
    void showFailure(const QString &text);
    void stopRun();
    // A download stopped before anything of its article was put in place:
    // the run ends, and the status line and a box say why.
    void downloadStopped(const QString &text);

    // Download.
    // The steps of the download page's OK: each option sets the target
    // folder and the run index and gives the number to ask for (false: the
    // download does not start), then the run starts.
    bool prepareUpdateDownload(QString *number);
    bool prepareNewDownload(QString *number);
    bool prepareDownloadAll(QString *number);
    // Download all with "delete all articles on my computer": the user is
    // asked and the article folders go; false when the run must not start.
    bool deleteLocalArticles();
    // chosenFolder: the user chose where the article goes.
    void startDownload(bool chosenFolder, const QString &number);
    bool writePages(QString *error);
    // The download is written into a work folder beside the target and put
    // in place only when every file of the article has arrived.
    bool beginWork(QString *error);
    bool commitWork();
    // An editor opened on the article since the run started keeps it: the
    // run stops before anything is put into it, and says so (true then).
    bool stoppedForAnEditor();
    // The article changed on disk since the user asked for the download (a
    // save, another program): the run stops before anything is put into it,
    // and says so (true then).
    bool stoppedForAChange();
    // Notes how the download's target folder is now, unless noted already.
    void noteRequestedState(const QString &folder);
    void discardWork();
    QString downloadTargetFor(const QString &number, const QString &title, const QString &pairedPath);
    void postDownloadRequest(const QString &number);
    void startFileChain();
    void requestPicture(bool big);
    void requestIntroPicture();
    void requestAttachment();
    bool getInto(const QString &url, const QString &file);
    bool finishPhase(const QString &tempName, const QString &finalName);
    void failChain(const QString &file, const QString &reason);
    bool resetTempFolder(const QString &name);
    int pictureCount() const;
    int attachmentCount() const;
    bool introPictureDue() const;

    // Publishing.
    void sendRow(int row);
    void publishResult(bool isNew, const ServerReply &reply);
    QList<QPair<QString, int>> m_sendRows; // send-all: (folder, number) of every row, taken at the start
    QStringList m_filesNotSent;            // articles whose files were held back by the size limit
    QStringList m_notPublished;            // articles of a send-all run without any language to send
    QStringList m_uploadNotes; // what uploads that sent every file said beside (modes kept, copies left on the server)
    QString m_archiveHeld;      // the article in hand's archive stays at home: its line among the files not sent
    QStringList m_archivesHeld; // for each article done whose archive stayed at home, what the end says of it
    // The upload's bar shows the share of its files' bytes sent, in this many steps.
    static constexpr int kByteBarSteps = 1000;
    bool m_barFollowsBytes = false;
    // What the upload leaves unsent, a line per file (the one in hand
    // first): whether the site keeps its earlier copy or lacks it, and an
    // unfinished copy the server keeps. While the upload runs: what
    // stopping it now would leave.
    QString unsentFilesText() const;

    // Delete.
    // False (with the reason in why, also on the status line and in a box)
    // when the folder is refused or stays.
    bool deleteLocalFolder(QString *why = nullptr);
    bool isArticleFolderInRoot(const QString &folder) const;
    // An article folder open in an editor is deleted, or downloaded over,
    // only once its window is closed: the user is asked and may cancel.
    // False when the delete or download must not go on; a save at the close
    // that renamed the folder updates *folder.
    enum class EditorsGiveWayTo { Delete, Download };
    bool closeEditorsFirst(QString *folder, EditorsGiveWayTo what);
    // The same for every existing folder the download-all run writes into.
    bool closeEditorsOfRun();
    // The article's folder went away under the window (a save renamed it):
    // the user is told what to do and true is returned.
    bool folderMovedAway();

    static TransferHost *host();

    bool m_ticketAwaited = false;
    bool m_replyPending = false; // a post of the window awaits its answer
    QStringList m_noPage;        // languages of the run that got no page (no usable template)
    QString m_savedOutside;      // a new article's folder outside the list's articles folder, "" for none
    QString m_work;              // the work folder of the article being downloaded, "" for none
    bool m_introDone = false;
    QString m_getFile; // the file of the GET in flight, "" when a post is in flight
    qint64 m_getTotal = -1;
    QStringList m_runNumbers, m_runTitles, m_runPaths; // download-all records, copied at the start
    // How each target folder of the run was when the user asked for the
    // download (or when the run came to it), by its path.
    QHash<QString, QByteArray> m_requestedStates;
};
