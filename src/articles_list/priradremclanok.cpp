/*
 * Runs the pairing dialog, which links a local article folder with one online record. The
 * constructor fills a five-column list once, through ArticlesList::get_remclanky_tomylistbox.
 * Selecting a row shows its column 1 text and a preview taken from column 1's UserRole data. OK
 * writes the row's column 0 number into the folder's id.txt, then updates the list window's row
 * for that folder. The caller must set sidloclanku and matka, because OK returns silently when
 * either is missing.
 */
#include "priradremclanok.h"
#include "apptexts.h"

#include "articlefolder.h"
#include "articlerows.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "remclankylistbox.h"
#include "texthelpers.h"
#include "texts.h"

#include <QDir>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

QString priradremclanok::sparovat_clanok()
{
    return Texts::get("priradremclanok.sparovat_clanok", "Pair article");
}

priradremclanok::priradremclanok()
{
    setObjectName(QStringLiteral("priradremclanok"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(sparovat_clanok());
    setFixedSize(500, 412);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(Texts::get("priradremclanok.o_parovani",
                                       "Here you can pair selected article with one of the articles placed online - "
                                       "select from the list bellow. Paired articles can be easily updated and "
                                       "archived. Articles market with grey color are already paired."),
                            this);
    hint->setObjectName(QStringLiteral("StaticText4"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    const QStringList headings = ArticlesList::rem_hlavicka_listboxu();
    auto *label = new QLabel(Texts::get("ModulF.rem_vyber_zonlineclankov", "Select online article"), this);
    label->setObjectName(QStringLiteral("StaticText3"));
    layout->addWidget(label);
    ListBox1 = new QTreeWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setColumnCount(5);
    ListBox1->setHeaderLabels(headings);
    for (int c = 0; c < 5; ++c)
        ListBox1->setColumnWidth(c, QList<int>{30, 200, 100, 100, 70}.at(c));
    ListBox1->setRootIsDecorated(false);
    ListBox1->setSortingEnabled(false);
    ListBox1->header()->setSectionsClickable(true);
    // With automatic sorting off, a header click sorts the items by that column in the header's
    // sort indicator order.
    connect(ListBox1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ListBox1->sortItems(column, ListBox1->header()->sortIndicatorOrder()); });
    layout->addWidget(ListBox1);
    auto *titleLabel = new QLabel(headings.value(1), this);
    titleLabel->setObjectName(QStringLiteral("StaticText1"));
    layout->addWidget(titleLabel);
    EditField1 = new QLineEdit(this);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setReadOnly(true);
    layout->addWidget(EditField1);
    auto *previewLabel = new QLabel(Texts::get("priradremclanok.ukazka_textu_clanku", "Article text preview"), this);
    previewLabel->setObjectName(QStringLiteral("StaticText2"));
    layout->addWidget(previewLabel);
    EditField2 = new QPlainTextEdit(this);
    EditField2->setObjectName(QStringLiteral("EditField2"));
    EditField2->setReadOnly(true);
    layout->addWidget(EditField2);
    auto *buttons = new QHBoxLayout;
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setDefault(true);
    // OK is the default button, so Return presses it; Close is kept from taking the default role
    // when it gets focus.
    PushButton2->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(PushButton2);
    buttons->addWidget(PushButton1);
    layout->addLayout(buttons);
    connect(PushButton1, &QPushButton::clicked, this, &priradremclanok::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &QWidget::close);
    connect(ListBox1, &QTreeWidget::itemSelectionChanged, this, &priradremclanok::ListBox1_Change);
    // The list is filled only here and is not refreshed while the dialog stays open.
    ArticlesList::get_remclanky_tomylistbox(ListBox1);
    // Every control starts enabled; OK without a chosen record does nothing.
}

void priradremclanok::reject()
{
    // Escape reaches reject(), and close() keeps a single close path that, with WA_DeleteOnClose,
    // deletes the dialog.
    close();
}

void priradremclanok::closeEvent(QCloseEvent *event)
{
    // Not QDialog's: it would route the close through reject() again.
    event->accept();
}

void priradremclanok::ListBox1_Change()
{
    // Only the first selected item is used.
    const QList<QTreeWidgetItem *> sel = ListBox1->selectedItems();
    const bool selected = !sel.isEmpty();
    EditField1->setEnabled(selected);
    EditField2->setEnabled(selected);
    // With nothing selected, both fields are cleared and OK is disabled; keyPressEvent relies on
    // that disabled state to explain a Return.
    PushButton1->setEnabled(selected);
    // Server text stays plain text.
    EditField1->setText(selected ? sel.first()->text(1) : QString());
    // The preview is the UserRole text of column 1 followed by "...", set as plain text.
    EditField2->setPlainText(selected ? sel.first()->data(1, Qt::UserRole).toString() + QStringLiteral("...")
                                      : QString());
}

QString priradremclanok::nebezpecne_cislo()
{
    return Texts::get("priradremclanok.nebezpecne_cislo",
                      "The number of this online article holds a line break, so it cannot be written into "
                      "the article folder. Choose another article.");
}

void priradremclanok::keyPressEvent(QKeyEvent *event)
{
    // Return with OK disabled (no row chosen) says why nothing happens.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a bare Return or keypad Enter is caught. With any other modifier, or with OK enabled,
    // QDialog handles the key and presses the default OK.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier) && !PushButton1->isEnabled()) {
        event->accept();
        Dialogs::message(this, ModulF::rem_vyber_zonlineclankov());
        return;
    }
    QDialog::keyPressEvent(event);
}

void priradremclanok::PushButton1_Action()
{
    const QList<QTreeWidgetItem *> sel = ListBox1->selectedItems();
    // Checked again here because OK starts enabled before any selection exists.
    if (sel.isEmpty()) {
        Dialogs::message(this, ModulF::rem_vyber_zonlineclankov());
        return;
    }
    // With no folder or no list window, nothing is written and the dialog stays open.
    if (sidloclanku.isEmpty() || !matka)
        return;
    // The number goes into id.txt as the list holds it, one line, whatever
    // the file held before.
    const QString number = sel.first()->text(0);
    // A line break in the number would add lines to id.txt, so such a number is turned away.
    if (number.contains(QLatin1Char('\n')) || number.contains(QLatin1Char('\r'))) {
        Dialogs::message(this, nebezpecne_cislo());
        return;
    }
    // The absolute path is used both for the file and for the rowOfFolder lookup, which matches
    // only a row whose folder equals it.
    const QString folder = QFileInfo(sidloclanku).absoluteFilePath();
    QSaveFile f(QDir(folder).filePath(QStringLiteral("id.txt")));
    // The number "123" is written as "123\n". QSaveFile replaces id.txt whole and only on commit,
    // so a failed write leaves the old file.
    if (!f.open(QIODevice::WriteOnly) || f.write(number.toUtf8() + '\n') < 0 || !f.commit()) {
        Dialogs::message(this, Texts::get("priradremclanok.nezapisane", "The online number could not be written."),
                         f.errorString());
        return;
    }
    if (matka) {
        // When no row has the folder, only id.txt changes. A found row gets the new number and the
        // absolute folder, and updateRow repaints it.
        const int r = matka->rowOfFolder(folder);
        if (r >= 0)
            matka->updateRow(r, [&](ArticlesList::ArticleRow &ar) {
                ar.number = number;
                ar.folder = folder;
            });
    }
    // Closing after success also deletes the dialog.
    close();
}
