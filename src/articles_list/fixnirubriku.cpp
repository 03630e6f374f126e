#include "fixnirubriku.h"
#include "apptexts.h"

#include "articleslist_window.h"
#include "dialogs.h"
#include "texts.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

fixnirubriku::fixnirubriku()
{
    setObjectName(QStringLiteral("fixnirubriku"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Texts::get("fixnirubriku.title", "Columns"));
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(Texts::get("fixnirubriku.hint",
                                       "You may not publish to these columns. Choose an allowed column for each."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    PopupMenu1 = new QComboBox(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QComboBox(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    layout->addWidget(PopupMenu1);
    layout->addWidget(PopupMenu2);
    auto *buttons = new QHBoxLayout;
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    buttons->addStretch(1);
    buttons->addWidget(PushButton2);
    buttons->addWidget(PushButton1);
    layout->addLayout(buttons);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &fixnirubriku::PopupMenu1_Change);
    connect(PopupMenu2, &QComboBox::currentIndexChanged, this, &fixnirubriku::PopupMenu2_Change);
    connect(PushButton1, &QPushButton::clicked, this, &fixnirubriku::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &QWidget::close);
}

void fixnirubriku::fill(const QStringList &allowed, const QList<FixEntry> &fixes, articleslist_window *list,
                        const QString &articleFolder)
{
    m_filling = true;
    rubrikycomozem = allowed;
    entries = fixes;
    comam_sompriradil = QList<int>(fixes.size(), -1);
    matka = list;
    folder = articleFolder;
    PopupMenu1->clear();
    for (const FixEntry &e : fixes)
        PopupMenu1->addItem(e.column + QStringLiteral(" (") + e.lang + QLatin1Char(')'));
    PopupMenu2->clear();
    PopupMenu2->addItems(allowed);
    PopupMenu1->setCurrentIndex(-1);
    PopupMenu2->setCurrentIndex(-1);
    m_filling = false;
    over_ci_ok();
}

void fixnirubriku::PopupMenu1_Change()
{
    const int i = PopupMenu1->currentIndex();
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
    if (!m_filling && i >= 0 && i < comam_sompriradil.size())
        comam_sompriradil[i] = PopupMenu2->currentIndex();
    over_ci_ok();
}

void fixnirubriku::over_ci_ok()
{
    bool ok = !comam_sompriradil.isEmpty();
    for (int c : comam_sompriradil)
        ok = ok && c >= 0;
    PushButton1->setEnabled(ok);
}

bool fixnirubriku::replaceMarkerValue(QByteArray &page, const QByteArray &marker, const QByteArray &value)
{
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
    over_ci_ok();
    if (!PushButton1->isEnabled())
        return;
    QStringList failed;
    for (int i = 0; i < entries.size(); ++i) {
        QFile in(entries.at(i).file);
        if (!in.open(QIODevice::ReadOnly)) {
            failed << entries.at(i).file;
            continue;
        }
        QByteArray page = in.readAll();
        in.close();
        const QString chosen = rubrikycomozem.value(comam_sompriradil.at(i));
        const int cut = chosen.indexOf(QStringLiteral("--"));
        const QString column = cut < 0 ? chosen : chosen.left(cut);
        const QString sub = cut < 0 ? QString() : chosen.mid(cut + 2);
        replaceMarkerValue(page, "<!--r1//-->", column.toUtf8());
        replaceMarkerValue(page, "<!--r2//-->", sub.toUtf8());
        QSaveFile out(entries.at(i).file);
        if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit())
            failed << entries.at(i).file;
    }
    if (!failed.isEmpty()) {
        Dialogs::message(this, Texts::get("fixnirubriku.nezapisane", "The column could not be written."),
                         failed.join(QLatin1Char('\n')));
        return;
    }
    if (matka) {
        const int r = matka->rowOfFolder(folder);
        matka->butta_posliclanok(folder, r >= 0 ? qMax(0, matka->row(r).onlineNumber()) : 0);
    }
    close();
}
