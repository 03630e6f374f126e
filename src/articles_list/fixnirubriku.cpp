/*
 * Runs the column fix dialog: for each page whose column is not allowed, the user picks a
 * replacement from the allowed columns, and the choices are kept in comam_sompriradil, one per
 * entry. fill() must be called first; it loads the allowed columns, the entries and the list
 * window, and resets every choice to -1. Picking an entry in the first combo shows its stored
 * choice, and picking a column in the second stores it. over_ci_ok enables OK only when every
 * entry has a choice. OK rewrites the two column markers of each page, hands the article to the
 * list window's upload, and closes.
 */
#include "fixnirubriku.h"
#include "apptexts.h"

#include "app.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "texts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>

QString fixnirubriku::vyberrubriku()
{
    return Texts::get("fixnirubriku.vyberrubriku", "Choose article column");
}

QString fixnirubriku::text_niesteopravneny()
{
    return Texts::get("fixnirubriku.text_niesteopravneny",
                      "You are not alowed to edit articles of some of columns. Please choose alternatives from the "
                      "list of columns you are allowed to use.");
}

fixnirubriku::fixnirubriku()
{
    setObjectName(QStringLiteral("fixnirubriku"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(vyberrubriku());
    setFixedSize(500, 150);

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(28, 24, 40, 40);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(32, 32));
    StaticText2 = new QLabel(text_niesteopravneny(), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setTextFormat(Qt::PlainText);
    StaticText2->setWordWrap(true);
    StaticText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = StaticText2->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    StaticText2->setFont(small);
    StaticText2->setGeometry(88, 14, 392, 44);
    PopupMenu1 = new QComboBox(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setGeometry(88, 69, 180, 20);
    StaticText1 = new QLabel(QStringLiteral(">"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setGeometry(276, 70, 17, 20);
    PopupMenu2 = new QComboBox(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->setGeometry(300, 69, 180, 20);
    // The column combo starts with App's column list when an App exists; fill() replaces it with
    // the allowed columns.
    if (App::exists())
        PopupMenu2->addItems(App::instance().rubriky);
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setAutoDefault(false);
    PushButton2->setGeometry(308, 110, 80, 20);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setDefault(true);
    PushButton1->setEnabled(false);
    PushButton1->setGeometry(400, 110, 80, 20);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &fixnirubriku::PopupMenu1_Change);
    connect(PopupMenu2, &QComboBox::currentIndexChanged, this, &fixnirubriku::PopupMenu2_Change);
    connect(PushButton1, &QPushButton::clicked, this, &fixnirubriku::PushButton1_Action);
    // close() with WA_DeleteOnClose deletes the dialog.
    connect(PushButton2, &QPushButton::clicked, this, &QWidget::close);
}

void fixnirubriku::reject()
{
    // Escape reaches reject(), and routing it to close() keeps a single close path.
    close();
}

void fixnirubriku::closeEvent(QCloseEvent *event)
{
    // Not QDialog's: it would route the close through reject() again.
    event->accept();
}

void fixnirubriku::fill(const QStringList &allowed, const QList<FixEntry> &fixes, articleslist_window *list,
                        const QString &articleFolder)
{
    // m_filling keeps the index changes caused by clearing and refilling the combos from being
    // stored as choices.
    m_filling = true;
    rubrikycomozem = allowed;
    entries = fixes;
    comam_sompriradil = QList<int>(fixes.size(), -1);
    matka = list;
    folder = articleFolder;
    PopupMenu1->clear();
    for (const FixEntry &e : fixes)
        PopupMenu1->addItem(e.column);
    PopupMenu2->clear();
    PopupMenu2->addItems(allowed);
    // Both combos start with no selection, so a choice is stored only after the user picks an
    // entry and then a column.
    PopupMenu1->setCurrentIndex(-1);
    PopupMenu2->setCurrentIndex(-1);
    m_filling = false;
    // With every choice at -1, OK ends up disabled, and an empty fixes list leaves it disabled as
    // well.
    over_ci_ok();
}

void fixnirubriku::PopupMenu1_Change()
{
    const int i = PopupMenu1->currentIndex();
    // Shows the stored choice of the picked entry: for example, a stored 2 selects column 2, and a
    // stored -1 clears the column combo. m_filling keeps this programmatic change from being
    // written back.
    if (i >= 0 && i < comam_sompriradil.size()) {
        m_filling = true;
        PopupMenu2->setCurrentIndex(comam_sompriradil.at(i));
        m_filling = false;
    }
    over_ci_ok();
}

void fixnirubriku::PopupMenu2_Change()
{
    const int i = PopupMenu1->currentIndex();
    // Only a user change of the column, made while an entry is picked, records a choice.
    if (!m_filling && i >= 0 && i < comam_sompriradil.size())
        comam_sompriradil[i] = PopupMenu2->currentIndex();
    over_ci_ok();
}

void fixnirubriku::over_ci_ok()
{
    // An empty list counts as not ready. Choices {0, -1} leave OK disabled, while {0, 3} enable
    // it.
    bool ok = !comam_sompriradil.isEmpty();
    for (int c : comam_sompriradil)
        ok = ok && c >= 0;
    PushButton1->setEnabled(ok);
}

bool fixnirubriku::replaceMarkerValue(QByteArray &page, const QByteArray &marker, const QByteArray &value)
{
    // Only the first pair is used: "a<!--r1//-->old<!--r1//-->b" with value "new" becomes
    // "a<!--r1//-->new<!--r1//-->b".
    const int first = page.indexOf(marker);
    if (first < 0)
        return false;
    const int start = first + marker.size();
    const int second = page.indexOf(marker, start);
    if (second < 0)
        return false;
    page.replace(start, second - start, value);
    return true;
}

void fixnirubriku::PushButton1_Action()
{
    // Checked again so that a call made while any choice is still -1 writes nothing.
    over_ci_ok();
    if (!PushButton1->isEnabled())
        return;
    QStringList failed;
    for (int i = 0; i < entries.size(); ++i) {
        // An unreadable or unwritable page is collected and the loop goes on, so other pages may
        // already be rewritten when the failure is reported.
        QFile in(entries.at(i).file);
        if (!in.open(QIODevice::ReadOnly)) {
            failed << entries.at(i).file;
            continue;
        }
        QByteArray page = in.readAll();
        in.close();
        // The choice is split at its first "--": "news--sport" gives column "news" and sub
        // "sport", while "news" gives an empty sub.
        const QString chosen = rubrikycomozem.value(comam_sompriradil.at(i));
        const int cut = chosen.indexOf(QStringLiteral("--"));
        const QString column = cut < 0 ? chosen : chosen.left(cut);
        const QString sub = cut < 0 ? QString() : chosen.mid(cut + 2);
        // The results are ignored, so a page without a marker pair is written back with that part
        // unchanged.
        replaceMarkerValue(page, "<!--r1//-->", column.toUtf8());
        replaceMarkerValue(page, "<!--r2//-->", sub.toUtf8());
        // QSaveFile replaces the page only on commit, so a failed write leaves the old page in
        // place.
        QSaveFile out(entries.at(i).file);
        if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit())
            failed << entries.at(i).file;
    }
    // After any failure the dialog stays open and no upload starts.
    if (!failed.isEmpty()) {
        Dialogs::message(this, Texts::get("fixnirubriku.nezapisane", "The column could not be written."),
                         failed.join(QLatin1Char('\n')));
        return;
    }
    // matka is a QPointer, null once the list window is gone. The upload gets the folder's row
    // online number, with a negative value clamped to 0, or 0 when no row has the folder.
    if (matka) {
        const int r = matka->rowOfFolder(folder);
        matka->butta_posliclanok(folder, r >= 0 ? qMax(0, matka->row(r).onlineNumber()) : 0);
    }
    close();
}
