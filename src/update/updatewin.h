#pragma once
#include <QDialog>
#include <QStringList>

#include "singleinstance.h"
#include "updatemodule.h"

class HtmlViewer;
class HttpClient;
struct HttpResult;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The updates window: offers a newer version with its news page and
// downloads the package into the updates folder.
class updatewin : public QDialog, public SingleInstance<updatewin>
{
    Q_OBJECT
public:
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    HtmlViewer *HTMLViewer1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *StaticText3 = nullptr;
    QPushButton *PushButton2 = nullptr; // Close
    QPushButton *PushButton1 = nullptr; // Download
    HttpClient *HTTPSocket1 = nullptr;  // the package download
    HttpClient *newsSocket = nullptr;   // the news page

    QStringList lines;     // offered records, as received
    QStringList line_cols; // fields of the record being downloaded
    int activeline = 0;
    int riadkovnastiahnutie = 0;
    QString packageFile; // the package's file
    QString partialFile; // the file being written

    ~updatewin() override;

    // The offer of a newer package: news page, texts, record appended to lines.
    void showOffer(const updatemodule::Offer &offer);

    void PushButton1_Action();
    void PushButton2_Action();
    void getmyupdates();
    void HTTPSocket1_ReceiveProgress(qint64 received, qint64 total);
    void HTTPSocket1_DownloadComplete(const HttpResult &result);

    static QString stiahni_instaluj();
    static QString st_thereareupdates();
    static QString st_selectfromlist();
    static QString chbx_autoupdatescheck();
    static QString st_stiahujem();
    static QString st_stiahnutych_z();
    static QString updaterError();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    updatewin();
    friend class SingleInstance<updatewin>;

    void fail(const QString &explanation);
    void fitTexts();
    void newsArrived(const HttpResult &result);
};
