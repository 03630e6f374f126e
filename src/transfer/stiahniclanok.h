#pragma once
#include <QString>
#include <QWidget>
#include <array>

#include "singleinstance.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

// The transfer window: downloads, sends and deletes one article or all of
// them. One instance for the whole run. The articles list hands it an
// article through the three openers below.
class stiahniclanok : public QWidget, public SingleInstance<stiahniclanok>
{
    Q_OBJECT
public:
    // The article to transfer: its folder ("" none) and online number (0 none).
    QString sel_clanok;
    int sel_clanok_remno = 0;
    // True while a download, send or delete runs; the openers then only
    // raise the window and beep.
    bool runInProgress = false;

    // Pages: 0 download, 1 upload, 2 delete, 3 empty, 4 progress.
    QStackedWidget *PagePanel1 = nullptr;
    std::array<QRadioButton *, 3> downloadradio{};
    QCheckBox *zmazat_lokalne = nullptr;
    QTreeWidget *ListBox1 = nullptr;
    QPushButton *b1_okbutt = nullptr;
    std::array<QRadioButton *, 3> uploadradio{};
    QCheckBox *upload_onlytext = nullptr;
    QLabel *uploadtoobig = nullptr;
    QPushButton *b2_okbutt = nullptr;
    std::array<QRadioButton *, 3> deleteradio{};
    QPushButton *b3_okbutt3 = nullptr;

    // The openers: folder "" means no article; number 0 means not online.
    static stiahniclanok *openDownloadPage(const QString &folder, int number);
    static stiahniclanok *openUploadPage(const QString &folder, int number);
    static stiahniclanok *openDeletePage(const QString &folder, int number);

    // True when the attachments of folder exceed App.xs_priloha_kb.
    static bool attachmentsOverLimit(const QString &folder);

    static QString tit_stiahni();
    static QString tit_posli();
    static QString tit_zmaz();

private:
    stiahniclanok();
    // Raises the window; false (after a beep) when a run is under way.
    static stiahniclanok *prepare(int page, const QString &title);
    void uploadradio_Action(int option);
    void upload_onlytext_Action();
    QButtonGroup *m_deleteGroup = nullptr;
    friend class SingleInstance<stiahniclanok>;
};
