#pragma once
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>

#include "articlerows.h"

#include "singleinstance.h"
#include "transferhost.h"
#include <QHash>
#include <QSet>

class ArticleListDelegate;
class FormData;
class HttpClient;
struct HttpResult;
struct ServerReply;
class ArticleListModel;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// The article a command works on: its folder ("" none) and online number (0 none).
struct SelectedArticle {
    QString folder;
    int number = 0;
    bool operator==(const SelectedArticle &) const = default;
};

// The single articles list window: the local articles as a flat list or a
// tree by column, the command buttons that hand an article to the transfer
// window, the toolbar and the count and info lines.
class articleslist_window : public QMainWindow, public SingleInstance<articleslist_window>, public TransferHost
{
    Q_OBJECT
public:
    // The open window, or nullptr (never creates one).
    static articleslist_window *existing();

    // What the transfer window asks of the list.
    void refreshArticles() override;
    void fillOnlineList(QTreeWidget *list) override;
    int articleRowCount() override;
    QString articleRowRecord(int row) override;

    // ---- controls ----
    QFrame *Placard1 = nullptr;
    QPushButton *abb_stiahni = nullptr;
    QPushButton *abb_posli = nullptr;
    QPushButton *abb_sparuj = nullptr;
    QPushButton *abb_zmaz = nullptr;
    QStackedWidget *PagePanel1 = nullptr;
    QTreeView *clankylist = nullptr;
    QTreeWidget *artlistrubriky = nullptr;
    QLabel *pocetclankov = nullptr;
    QPushButton *BevelButton1 = nullptr;
    QLabel *clanokinfo = nullptr;
    QToolBar *Toolbar1 = nullptr;

    // One column view entry per listed article, sorted ascending.
    QStringList art_datas;

    // ---- what other windows read ----
    // The article selected in the view shown: list rows give fields 1 and 2,
    // tree article rows fields 2 and 3; folder rows and no selection give none.
    SelectedArticle selectedArticle() const;
    int rowCount() const;
    const ArticlesList::ArticleRow &row(int i) const;
    // The row index whose folder is folder, or -1.
    int rowOfFolder(const QString &folder) const;
    // Changes one row of clankylist (online state, pairing) and repaints it.
    void updateRow(int i, const std::function<void(ArticlesList::ArticleRow &)> &change);

    // Rescans the articles folder into both views, art_datas and the count line.
    void getclanky();
    // A save moved the article folder from into to: the rows are rescanned,
    // but what the site told (the online marks of the rows, the online part
    // of the count line, the online records' local folders) is kept, as
    // nothing is asked of the site.
    void followMovedFolder(const QString &from, const QString &to);
    // The site requests (filled by the site exchange).
    void getwebrubriky();
    void getwebcontpicwidth();
    void getwebtextleadlenght();
    void getprilohasize();
    void getweblangs();
    // A refresh of what the site tells: the languages and the online list,
    // preceded by the rest of the settings chain (columns, user type, picture
    // width, lead length, attachment limit) while any of them has not arrived
    // in this window's life. Without an account only the languages are asked.
    void refreshSiteSettings();
    // Whether the user's account is set (login and password): the site's
    // settings and online list need it, its languages do not.
    static bool hasAccount();

    // The window's one server socket: each post abandons the exchange before.
    HttpClient *langsocket = nullptr;
    // Handles one reply of the site (tag by tag) and posts the next request of the chain.
    void langsocket_PageReceived(const QByteArray &content);
    // The online list merge: stores record (unless it is the sentinel or
    // blank), marks the rows of its number and returns the next request.
    FormData get_remclanky(const QString &record, const QString &check);
    // Merges a column list of the site into App.rubriky.
    void zmontujrubriky(const QString &list);
    // The final unpairing after a complete online list.
    void zmaz_mrtve_idcka();
    // Opens the upload, or the column fix dialog when a page's column is not allowed.
    void obmedzenerubriky(const QString &allowed);
    // text cut into pieces of 20 characters, each followed by a line end.
    static QString zlomdlhe(const QString &text);
    // True while an online list run is under way.
    bool onlineRunActive() const { return m_runActive; }

    // Opens the transfer window's upload page for the selected article, or for one given article.
    void butta_posliclanok();
    void butta_posliclanok(const QString &folder, int number);

    // ---- commands and handlers ----
    void abb_stiahni_Action();
    void abb_zmaz_Action();
    void abb_posli_Action();
    bool _InternetStiahni_Action();
    bool _InternetZmaz_Action();
    bool _InternetPosli_Action();
    bool _SuborZoznamClankov_Action();
    void abb_sparuj_Action();
    bool _InternetSparuj_Action();
    void Event_EnableMenuItems();
    void Toolbar1_Action(const QString &name, Qt::KeyboardModifiers modifiers);
    void BevelButton1_Action();

    void clankylist_DoubleClick();
    // Returns true when the key opened an article (the key is then consumed).
    bool clankylist_KeyDown(int key);
    void clankylist_CellClick(int row, int column, int x, int y);
    void clankylist_Change();
    void clankylist_MouseMove(int x, int y);
    void artlistrubriky_ExpandRow(QTreeWidgetItem *item);
    void artlistrubriky_DoubleClick();
    bool artlistrubriky_KeyDown(int key);
    void artlistrubriky_Change();
    void artlistrubriky_MouseMove(int x, int y);

    // Opens an article folder in an editor, or brings the editor that has it to the front.
    // False when folder is no visible directory.
    bool openArticle(const QString &folder);

    // The tree row tag of a row: an article row's "--" tag, a folder row's entries.
    static QString treeRowTag(const QTreeWidgetItem *item);
    static bool isTreeArticleRow(const QTreeWidgetItem *item);
    // The public page of an online article.
    static QUrl publicPageUrl(const QString &number);
    // Whether the preferences must open on their first-run page.
    static bool setupIncomplete();
    // The window geometry for the saved values (content area).
    static QRect restoredGeometry(const std::array<int, 4> &saved);

    // ---- texts ----
    static QString bt_stiahni();
    static QString bt_posli();
    static QString bt_sparuj();
    static QString bt_zmaz();
    static QString zoznam_clankov();
    static QString obnovzoznam();
    static QString rubrikyaclanky(int field);
    static QString mas_x_clankov_offline();
    static QString mas_1_clanok_offline();
    static QString x_clankov_online();
    static QString x_clanok_online();
    static QString msgb_noarticles();
    static QString nedostupny_web();
    static QString ziadny_web();
    static QString bez_odpovede();

signals:
    // All thumbnails of the last rescan have arrived.
    void thumbnailsReady();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    articleslist_window();
    ~articleslist_window() override;
    void buildControls();
    void buildToolbar();
    void bindMenuHandlers();
    void Event_Open();
    void Event_CancelClose();
    void setListMode(int mode);
    void buildTreeTopRows();
    int selectedListRow() const;
    QTreeWidgetItem *selectedTreeItem() const;
    // A list row, or a tree article row, is selected in the view shown.
    bool articleSelectedInView() const;

    // The site exchange.
    void postRequest(const FormData &form, bool onlineList = false);
    void postSettingsRequest(const char *action);
    void langsocket_Finished(const HttpResult &result);
    void endRun(bool complete);
    void setCountLine(const QString &online);
    // "You have n articles offline / " and the online part: what the site
    // said, or before it answered "--- articles online".
    static QString countLine(int offline, const QString &online);
    static QString onlineCount(int held, qint64 total);
    QString m_countOnline; // the online part of the count line, null until the site set one
    // The chain ends on a reply it cannot use; the count line gives the reason.
    void chainFailed(const QString &reason);
    QString unusableReason(const ServerReply &reply) const;
    int m_replyStatus = 200; // HTTP status of the reply being handled
    const QMultiHash<int, int> &rowsByNumber();
    quint64 m_exchange = 0;   // counts every post; a box may outlive an exchange
    bool m_runActive = false; // an online list run is under way
    // The settings replies that have arrived (one bit per step before the languages).
    enum SettingsStep : unsigned { ColumnsStep = 1, PictureWidthStep = 2, LeadStep = 4, AttachmentStep = 8 };
    unsigned m_settingsArrived = 0;
    QSet<int> m_runNumbers;   // numbers of the records received in this run
    int m_runTotal = -1;      // the total of the first online list reply of the run
    int m_runRequests = 0;    // online list requests posted in this run
    int m_lastIndex = -1;     // index asked for last, and how often in a row
    int m_sameIndex = 0;
    QMultiHash<int, int> m_rowsByNumber;
    bool m_rowsByNumberValid = false;

    ArticleListModel *m_model = nullptr;
    ArticleListDelegate *m_delegate = nullptr;
    ArticlesList::ThumbnailLoader *m_thumbs = nullptr;
    int m_generation = 0;
    bool m_opened = false;
    int m_toolbarTextWidth = 0; // the toolbar's width with its captions shown
    void fitToolbar();
    friend class SingleInstance<articleslist_window>;
};
