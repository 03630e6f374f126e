// The text field's contextual menu: picture tags, links to other articles,
// and in text mode RTF import and save.
#include "editortexts.h"
#include "ExampleWindow.h"

#include "app.h"
#include "articlerowssource.h"
#include "dialogs.h"
#include "filetypes.h"
#include "formcontrols.h"
#include "rtf.h"
#include "sah_editfield.h"
#include "texthelpers.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

QList<ArticleRowsSource::Row> ExampleWindow::articleRows()
{
    QList<ArticleRowsSource::Row> rows;
    if (ArticleRowsSource *src = ArticleRowsSource::current()) {
        src->reach();
        for (int i = 0; i < src->rowCount(); ++i)
            rows.append(src->row(i));
        return rows;
    }
    // the articles list is closed: the local articles, without asking the server
    const QString root = App::instance().xs_clankyroot;
    if (root.isEmpty())
        return rows;
    const QFileInfoList dirs =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &d : dirs) {
        ArticleRowsSource::Row r;
        r.folder = d.fileName();
        QFile id(QDir(d.absoluteFilePath()).filePath(QStringLiteral("id.txt")));
        if (id.open(QIODevice::ReadOnly)) {
            const QString first =
                QString::fromUtf8(id.read(64)).split(QRegularExpression(QStringLiteral("[\r\n]"))).value(0);
            r.onlineNumber = ModulF::leadingInt(first);
        }
        rows.append(r);
    }
    return rows;
}

QString ExampleWindow::articleLinkPlaceholder(int onlineNumber)
{
    // an article never published has no number: the placeholder holds none
    return QStringLiteral("##ARTICLE#") + (onlineNumber > 0 ? QString::number(onlineNumber) : QString())
           + QStringLiteral("###glang#xx");
}

QMenu *ExampleWindow::EditField2_ConstructContextualMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("EditField2ContextualMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QMenu *pics = menu->addMenu(cxm_pridaj_obrazok());
    pics->setObjectName(QStringLiteral("pictureMenu"));
    connect(pics, &QMenu::aboutToShow, this, [this, pics] {
        pics->clear();
        const QStringList variants = zarovnanieobrazkov().split(QStringLiteral("***"));
        for (int r = 0; r < ListBox1->topLevelItemCount(); ++r) {
            const QString pic = QStringLiteral("PIC%1").arg(r + 1);
            QMenu *item = pics->addMenu(pic);
            for (const QString &v : variants) {
                const QStringList parts = v.split(QStringLiteral("___"));
                QAction *a = item->addAction(QString(parts.value(0)).replace(u'&', QLatin1String("&&")));
                a->setData(QStringList{QStringLiteral("picture"),
                                       parts.value(1).isEmpty() ? pic : pic + u'_' + parts.value(1)});
            }
        }
    });

    QMenu *links = menu->addMenu(cxm_pridajodkaznaclanok());
    links->setObjectName(QStringLiteral("articleMenu"));
    connect(links, &QMenu::aboutToShow, this, [this, links] {
        links->clear();
        for (const ArticleRowsSource::Row &r : articleRows()) {
            const QString number = r.onlineNumber > 0 ? QString::number(r.onlineNumber) : QString();
            QAction *a =
                links->addAction(QString(number + QStringLiteral(": ") + r.folder).replace(u'&', QLatin1String("&&")));
            a->setData(QStringList{QStringLiteral("article"), articleLinkPlaceholder(r.onlineNumber), r.folder});
        }
    });

    if (textMode()) {
        menu->addAction(import_RTF())->setData(QStringList{QStringLiteral("importRtf")});
        menu->addAction(ulozako_RTF())->setData(QStringList{QStringLiteral("saveRtf")});
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *a) { EditField2_ContextualMenuAction(a); });
    return menu;
}

int ExampleWindow::htmlInsertionOffset(int e, bool articleLink)
{
    const QString t = EditField2->Text();
    const bool spaceAfter = e < t.size() && t.at(e) == u' ';
    QString rest = t.mid(articleLink && spaceAfter ? e + 1 : e);
    if (articleLink || spaceAfter)
        rest = rest.trimmed();
    const int space = int(rest.indexOf(u' '));
    const QString anchor = space < 0 ? QString() : rest.left(space);
    EditField2->styled2html(false);
    const QString &html = EditField2->clanok_kod;
    const int from = std::min(e, int(html.size()));
    int at = -1;
    if (!anchor.isEmpty())
        at = int(html.indexOf(anchor, from));
    if (at < 0) {
        if (anchor.contains(u'\r') || anchor.contains(u'\n')) {
            const int close = int(html.indexOf(QLatin1String("</p>"), from));
            const int open = int(html.indexOf(QLatin1String("<p>"), from));
            at = close >= 0 && open >= 0 ? std::min(close, open) : 0;
        } else if (!anchor.isEmpty()) {
            at = std::max(0, int(html.indexOf(QLatin1String("<br />"), from)));
        } else {
            // no word follows: the end of the paragraph the caret is in, else the end
            const int close = int(html.indexOf(QLatin1String("</p>"), from));
            at = close >= 0 ? close : int(html.size());
        }
    }
    // An offset inside a tag or a character reference would break the markup:
    // the text goes in front of it.
    const int lt = int(html.lastIndexOf(u'<', at - 1)), gt = int(html.lastIndexOf(u'>', at - 1));
    if (at > 0 && lt > gt)
        at = lt;
    const int amp = int(html.lastIndexOf(u'&', at - 1));
    if (at > 0 && amp >= 0 && at - amp <= 10) {
        const QStringView ref = QStringView(html).mid(amp + 1, at - amp - 1);
        bool name = !ref.isEmpty();
        for (const QChar ch : ref)
            name = name && (ch.isLetterOrNumber() || ch == u'#');
        if (name)
            at = amp;
    }
    return at;
}

bool ExampleWindow::EditField2_ContextualMenuAction(QAction *item)
{
    const QStringList data = item ? item->data().toStringList() : QStringList();
    const QString kind = data.value(0);
    QTextCursor sel = EditField2->textCursor();
    const int s = sel.selectionStart(), e = sel.selectionEnd();
    const bool text = textMode();
    // text mode: the place in the article HTML, worked out for every item
    const int at = text ? htmlInsertionOffset(e, kind == QLatin1String("article")) : 0;
    auto insertAt = [this](int pos, const QString &inserted) {
        QTextCursor c(EditField2->document());
        c.setPosition(pos);
        c.insertText(inserted, QTextCharFormat());
    };
    auto insertInHtml = [this](int pos, const QString &inserted) {
        EditField2->clanok_kod.insert(pos, inserted);
        EditField2->html2styled();
    };
    auto caretTo = [this](int pos) {
        QTextCursor c = EditField2->textCursor();
        c.setPosition(std::clamp(pos, 0, EditField2->document()->characterCount() - 1));
        EditField2->setTextCursor(c);
    };
    if (kind == QLatin1String("article")) {
        const QString placeholder = data.value(1), name = data.value(2);
        const QString link =
            QStringLiteral(" <a href=\"") + placeholder + QStringLiteral("\">") + name + QStringLiteral("</a> ");
        if (text) {
            insertInHtml(at, link);
            caretTo(e + int(name.size()) + 3);
        } else {
            insertAt(s, link);
            caretTo(e + int(link.size()));
        }
    } else if (kind == QLatin1String("importRtf")) {
        importRtf();
    } else if (kind == QLatin1String("saveRtf")) {
        saveRtf();
    } else if (kind == QLatin1String("picture")) {
        const QString inserted = u'<' + data.value(1) + QStringLiteral("> ");
        if (text)
            insertInHtml(at, inserted);
        else
            insertAt(s, inserted);
        caretTo(e + int(inserted.size()));
    }
    return true;
}

QString ExampleWindow::rtfFileName(const QString &title)
{
    // The title as it stands, also when empty, without an extension; only a
    // "/" would make the save dialog read the text before it as a folder.
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

void ExampleWindow::importRtf()
{
    const QString path =
        Dialogs::chooseOpenFile(this, import_RTF(), QString(), FileTypes::dialogFilter(FileTypes::TextRtf().name));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Dialogs::message(this, EditorTexts::rtf_open_failed(), f.errorString());
        return;
    }
    const QByteArray data = f.read(Rtf::ReadLimits().maxBytes + 1);
    // the imported document is read alone and follows the field's text
    QTextDocument *doc = EditField2->document();
    // The shown document is laid out anew from its start once the text is in:
    // laying out the edited range of a text of hundreds of thousands of lines
    // at the end of the edit block takes minutes, a new layout seconds. A
    // document without a page size does no layout while it is edited.
    const QSizeF page = doc->pageSize();
    doc->setPageSize(QSizeF(0, 0));
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    const bool empty = EditField2->document()->isEmpty();
    if (!empty)
        c.insertBlock();
    QString why;
    const bool ok = Rtf::read(data, c, &why);
    if (!ok && !empty)
        c.deletePreviousChar(); // the line end put in for it
    c.endEditBlock();
    doc->setPageSize(page);
    if (!ok)
        Dialogs::message(this, EditorTexts::rtf_open_failed(), why);
}

void ExampleWindow::saveRtf()
{
    const QString path = Dialogs::chooseSaveFile(this, ulozako_RTF(), rtfFileName(set_nazov->text()),
                                                 FileTypes::dialogFilter(FileTypes::TextRtf().name));
    if (path.isEmpty())
        return;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Rtf::write(EditField2->document())) < 0 || !f.commit())
        Dialogs::message(this, Texts::get("ExampleWindow.rtf_save_failed", "The RTF file could not be written."),
                         f.errorString());
}
