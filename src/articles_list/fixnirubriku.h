#pragma once
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

#include "singleinstance.h"

class QComboBox;
class QLabel;
class QPushButton;
class articleslist_window;

// One page whose column the user may not publish to.
struct FixEntry {
    QString file;   // the page file
    QString column; // its column "column--subcolumn"
    QString lang;
};

// The column fix dialog: the user picks an allowed column for every page
// whose column is not allowed; OK rewrites the pages and prepares the upload.
// Not modal; Return presses OK, Escape Close.
class fixnirubriku : public QDialog, public SingleInstance<fixnirubriku>
{
    Q_OBJECT
public:
    QStringList rubrikycomozem; // the allowed columns
    QList<FixEntry> entries;
    QList<int> comam_sompriradil; // chosen allowed column per entry, -1 none
    QPointer<articleslist_window> matka;
    QString folder; // the article folder the entries belong to

    QLabel *Canvas1 = nullptr;          // the caution icon
    QLabel *StaticText2 = nullptr;      // the explanation
    QLabel *StaticText1 = nullptr;      // ">"
    QComboBox *PopupMenu1 = nullptr;    // the entries
    QComboBox *PopupMenu2 = nullptr;    // the allowed columns
    QPushButton *PushButton1 = nullptr; // OK
    QPushButton *PushButton2 = nullptr; // Close

    void fill(const QStringList &allowed, const QList<FixEntry> &fixes, articleslist_window *list,
              const QString &articleFolder);
    void PopupMenu1_Change();
    void PopupMenu2_Change();
    void over_ci_ok();
    void PushButton1_Action();
    void reject() override; // Escape: the one close path

protected:
    void closeEvent(QCloseEvent *event) override;

public:
    static QString vyberrubriku();
    static QString text_niesteopravneny();

    // Replaces the value between the first two occurrences of marker; false when there are not two.
    static bool replaceMarkerValue(QByteArray &page, const QByteArray &marker, const QByteArray &value);

private:
    fixnirubriku();
    bool m_filling = false;
    friend class SingleInstance<fixnirubriku>;
};
