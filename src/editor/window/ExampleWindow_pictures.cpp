// The pictures list and the intro picture of the editor window.
#include "ExampleWindow.h"

#include "app.h"
#include "apptexts.h"
#include "dialogs.h"
#include "filetypes.h"
#include "formcontrols.h"
#include "pictures.h"
#include "sah_editfield.h"
#include "texts.h"

#include "immanwin.h"
#include "modulf_article.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

// ------------------------------------------------------------ picture types

QStringList ExampleWindow::pictureExtensions()
{
    // the wide picture types as far as the system's picture reader reads them
    static const QStringList exts = [] {
        // Computed once on first call and then shared. It keeps each entry of
        // FileTypes::SpecialAnyQTpic() whose suffix after the first character, in lowercase, is a
        // format QImageReader can read. Entries keep their leading dot and original form.
        QStringList out;
        const QList<QByteArray> readable = QImageReader::supportedImageFormats();
        for (const QString &e : FileTypes::SpecialAnyQTpic().extensionList()) {
            const QByteArray suffix = e.mid(1).toLatin1().toLower();
            if (readable.contains(suffix))
                out.append(e);
        }
        return out;
    }();
    return exts;
}

bool ExampleWindow::isPictureFile(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    // Lowercases the suffix and prefixes a dot, e.g. "Photo.JPG" gives ".jpg", which is then
    // looked up in the list. Directories and missing paths have already returned false.
    const QString suffix = QLatin1Char('.') + fi.suffix().toLower();
    return pictureExtensions().contains(suffix);
}

QString ExampleWindow::pictureDialogFilter()
{
    QStringList patterns;
    for (const QString &e : pictureExtensions())
        patterns.append(QLatin1Char('*') + e);
    // With entries ".png" and ".jpg" this gives "Pictures (*.png *.jpg)".
    return QStringLiteral("Pictures (%1)").arg(patterns.join(u' '));
}

// ------------------------------------------------------------ rows

void ExampleWindow::addPictureRow(const QString &path, bool bold)
{
    // The row is appended last, so its index is the current row count minus one, and its label is
    // PIC(index+1).
    auto *item = new QTreeWidgetItem(ListBox1);
    const int r = ListBox1->indexOfTopLevelItem(item);
    item->setData(0, Qt::UserRole, path);
    item->setText(1, QStringLiteral("PIC%1").arg(r + 1));
    if (bold) {
        QFont f = item->font(1);
        f.setBold(true);
        item->setFont(1, f);
    }
    item->setText(2, QFileInfo(path).fileName());
    // Column 3 carries the icon whose cell click opens the picture editor.
    item->setData(3, Qt::DecorationRole, Pictures::macosresizewin());
    item->setSizeHint(0, QSize(55, 50));
    // Turning off drops onto an item means a dragged row can only land between rows, never inside
    // another.
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
}

int ExampleWindow::rowCount() const
{
    return ListBox1->topLevelItemCount();
}

QString ExampleWindow::rowFile(int r) const
{
    // An out-of-range row gives an empty string instead of touching a missing item.
    if (r < 0 || r >= ListBox1->topLevelItemCount())
        return QString();
    return ListBox1->topLevelItem(r)->data(0, Qt::UserRole).toString();
}

void ExampleWindow::setRowFile(int r, const QString &path)
{
    if (r < 0 || r >= ListBox1->topLevelItemCount())
        return;
    ListBox1->topLevelItem(r)->setData(0, Qt::UserRole, path);
    ListBox1->topLevelItem(r)->setText(2, QFileInfo(path).fileName());
}

// Labels follow position, so a removal or move must be followed by this call to keep PIC numbers
// matching the tags renumbered in the text.
void ExampleWindow::relabelPictures()
{
    for (int i = 0; i < ListBox1->topLevelItemCount(); ++i)
        ListBox1->topLevelItem(i)->setText(1, QStringLiteral("PIC%1").arg(i + 1));
}

// Rewrites the picture tags of one text: newNumber[n - 1] is the new number of
// picture n, 0 when it is gone (its tags are taken out).
QString ExampleWindow::renumberTags(const QString &text, const QList<int> &newNumber)
{
    // Matches tags such as <PIC3> and <PIC3_L>, and a suffix is carried over unchanged. A number
    // outside 1..newNumber.size() is skipped: last is not advanced, so the tag is copied through
    // as it stood. With newNumber {1,0,2}, "<PIC2>a<PIC3_R>" becomes "a<PIC2_R>".
    static const QRegularExpression tag(QStringLiteral("<PIC(\\d+)(_[PLRA])?>"));
    QString out;
    int last = 0;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int n = m.captured(1).toInt();
        if (n < 1 || n > newNumber.size())
            continue;
        out += QStringView(text).mid(last, m.capturedStart() - last);
        if (newNumber.at(n - 1) > 0)
            out += QStringLiteral("<PIC%1%2>").arg(newNumber.at(n - 1)).arg(m.captured(2));
        last = int(m.capturedEnd());
    }
    out += QStringView(text).mid(last);
    return out;
}

// Renumbers every place that holds tags: each body in avar_maintext, each snapshot in ur_historia,
// the field's clanok_kod, and finally the text shown in EditField2.
void ExampleWindow::renumberPictures(const QList<int> &newNumber)
{
    for (QString &body : avar_maintext)
        body = renumberTags(body, newNumber);
    for (QString &snap : ur_historia)
        snap = renumberTags(snap, newNumber);
    EditField2->clanok_kod = renumberTags(EditField2->clanok_kod, newNumber);
    // the shown text: each tag is replaced where it stands, formats kept
    static const QRegularExpression tag(QStringLiteral("<PIC(\\d+)(_[PLRA])?>"));
    const QString text = EditField2->Text();
    QList<QRegularExpressionMatch> found;
    auto it = tag.globalMatch(text);
    while (it.hasNext())
        found.append(it.next());
    if (found.isEmpty())
        return;
    const bool wasModified = p_zmenene;
    QTextCursor c(EditField2->document());
    c.beginEditBlock();
    // Matches are replaced from last to first, so earlier start positions stay valid as lengths
    // change. For example, PIC9 becoming PIC10 grows by one character.
    for (int k = int(found.size()) - 1; k >= 0; --k) {
        const QRegularExpressionMatch &m = found.at(k);
        const int n = m.captured(1).toInt();
        if (n < 1 || n > newNumber.size())
            continue;
        c.setPosition(int(m.capturedStart()));
        c.setPosition(int(m.capturedEnd()), QTextCursor::KeepAnchor);
        // Each replacement takes the character format of the old tag, so bold or colored tags keep
        // their look. The edit block makes the whole renumbering one undo step.
        const QTextCharFormat f = c.charFormat();
        c.insertText(newNumber.at(n - 1) > 0 ? QStringLiteral("<PIC%1%2>").arg(newNumber.at(n - 1)).arg(m.captured(2))
                                             : QString(),
                     f);
    }
    c.endEditBlock();
    // In code mode the shown text is the code itself, so clanok_kod is copied back from it.
    if (codeMode())
        EditField2->clanok_kod = EditField2->Text();
    Q_UNUSED(wasModified);
}

void ExampleWindow::removePictureRow(int r)
{
    const int count = ListBox1->topLevelItemCount();
    if (r < 0 || r >= count)
        return;
    // takeTopLevelItem detaches the item, and delete frees it.
    delete ListBox1->takeTopLevelItem(r);
    // Builds the old-to-new number map. With 4 rows and r=1 (PIC2 removed), the map is {1,0,2,3}:
    // PIC2 tags are dropped and PIC3 and PIC4 move down by one.
    QList<int> map;
    for (int n = 1; n <= count; ++n)
        map.append(n - 1 < r ? n : (n - 1 == r ? 0 : n - 1));
    renumberPictures(map);
    relabelPictures();
    ukazobrazky();
    zmenene();
}

// ------------------------------------------------------------ handlers

void ExampleWindow::ListBox1_Open()
{
    ListBox1->setHeaderLabels({pic_nahlad(), QStringLiteral("ID"), AppTexts::tm_subor(), QStringLiteral(" ")});
}

void ExampleWindow::BevelButton5_Action()
{
    const QString f = Dialogs::chooseOpenFile(this, QString(), QString(), pictureDialogFilter());
    if (f.isEmpty())
        return;
    QString reason;
    if (!ModulF::pictureUsable(f, &reason)) {
        Dialogs::message(this, reason);
        return;
    }
    addPictureRow(QFileInfo(f).absoluteFilePath(), false);
    ukazobrazky();
    zmenene();
}

void ExampleWindow::BevelButton6_Action()
{
    QTreeWidgetItem *cur = ListBox1->currentItem();
    // Acts only when a current row exists and is also selected. A current row without a selection
    // is left alone.
    if (!cur || !cur->isSelected())
        return;
    removePictureRow(ListBox1->indexOfTopLevelItem(cur));
}

bool ExampleWindow::ListBox1_KeyDown()
{
    // Any key that reaches this handler tries to remove the selected row. The return value is
    // always false.
    BevelButton6_Action();
    return false;
}

// from and to are zero-based rows, and the map holds one-based numbers. With 4 rows moving from 0
// to 2, the map is {3,1,2,4}: PIC1 becomes PIC3 and PIC2 and PIC3 move up. All tags are rewritten
// in one pass, so a new number never gets renumbered again.
void ExampleWindow::ListBox1_DropObject(int from, int to)
{
    const int count = ListBox1->topLevelItemCount();
    // the picture at from now has the number to + 1; the ones between shift by one
    QList<int> map;
    for (int n = 1; n <= count; ++n) {
        const int old = n - 1;
        int now = old;
        if (old == from)
            now = to;
        else if (from < to && old > from && old <= to)
            now = old - 1;
        else if (to < from && old >= to && old < from)
            now = old + 1;
        map.append(now + 1);
    }
    renumberPictures(map);
    relabelPictures();
    zmenene();
}

void ExampleWindow::ListBox1_Change()
{
    const QTreeWidgetItem *cur = ListBox1->currentItem();
    // With no current row the previous tooltip stays.
    if (cur)
        ListBox1->setToolTip(cur->data(0, Qt::UserRole).toString());
}

QString ExampleWindow::bigPictureName(const QString &fileName)
{
    // Adds "_big" before the last extension: "photo.jpg" gives "photo_big.jpg" and "a.b.png" gives
    // "a.b_big.png". A name with no dot gives an empty string.
    QStringList parts = fileName.split(u'.');
    if (parts.size() < 2)
        return QString();
    parts[parts.size() - 2] += QLatin1String("_big");
    return parts.join(u'.');
}

bool ExampleWindow::ListBox1_CellClick(int row, int column)
{
    // Only a click on the icon column (3) of an existing row opens the editor. Every path returns
    // false.
    if (column != 3 || row < 0 || row >= ListBox1->topLevelItemCount())
        return false;
    if (clanokpath.isEmpty()) {
        // the picture editor saves into the article's folder: there is none yet
        Dialogs::message(this, immanwin::msg_nopicfolder());
        return false;
    }
    // The picture editor works in the "PIC" folder under the article's folder and gets the row's
    // file and its index.
    const QString picFolder = QDir(clanokpath).filePath(QStringLiteral("PIC"));
    immanwin::openFromPictureList(this, picFolder, rowFile(row), row);
    return false;
}

// ------------------------------------------------------------ intro picture

void ExampleWindow::BevelButton8_Action()
{
    // A cancelled dialog (empty path) changes nothing and does not call zmenene.
    const QString f = Dialogs::chooseOpenFile(this, QString(), QString(), pictureDialogFilter());
    if (f.isEmpty())
        return;
    makeupic(f);
    zmenene();
}

void ExampleWindow::ImageWell1_DropObject(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // Only the first dropped file is used. The rest are ignored.
    makeupic(files.first());
    QWidget::update();
    zmenene();
}

void ExampleWindow::BevelButton9_Action()
{
    // Clearing puts the empty placeholder picture back in the well and counts as a change.
    upic = QImage();
    ImageWell1->setPixmap(Pictures::biglist());
    QWidget::update();
    zmenene();
}
