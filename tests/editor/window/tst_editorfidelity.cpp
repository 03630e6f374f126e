// The editor window as a user meets it: saving before the site's languages
// are known, the questions that guard unsaved work, the save dialog's
// prompt and folder, the modified mark, the text field's contextual menu in
// text mode, the pictures and attachments read from and added to a folder.
#include "../../article/fakesource.h"
#include "ExampleWindow.h"
#include "closeeditors.h"

#include "app.h"
#include "appfolder.h"
#include "apptexts.h"
#include "articlerowssource.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "dropfiles.h"
#include "formcontrols.h"
#include "modulf.h"
#include "sah_editfield.h"
#include "storagetexts.h"
#include "utextwin.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The articles list as the shell hands it to the editor: reaching it opens it.
class ListRows : public ArticleRowsSource
{
public:
    // Stays false until reach() is called; rowCount reports zero rows before that, so the menu
    // must call reach() to see any row.
    bool opened = false;
    QList<Row> rows;
    void reach() override { opened = true; }
    int rowCount() const override { return opened ? int(rows.size()) : 0; }
    // value() returns a default Row for an index out of range.
    Row row(int i) const override { return rows.value(i); }
};

} // namespace

class TestEditorFidelity : public QObject
{
    Q_OBJECT

    TestAppFolder *m_folder = nullptr;
    App *m_app = nullptr;
    // A QPointer entry turns null when its window is deleted elsewhere, and closeEditors skips
    // such entries.
    QList<QPointer<ExampleWindow>> m_windows;

    ExampleWindow *open()
    {
        // Every window goes into m_windows, so cleanup closes and deletes it even when a test
        // stops early.
        auto *w = new ExampleWindow;
        m_windows.append(w);
        return w;
    }
    QString root() const { return m_folder->path(QStringLiteral("articles")); }
    // Keeps, in the order shown, the requests of one kind that the scripted responder recorded.
    static QList<Dialogs::Request> ofKind(const Dialogs::ScriptedResponder &r, Dialogs::Kind kind)
    {
        QList<Dialogs::Request> out;
        for (const Dialogs::Request &q : r.shown)
            if (q.kind == kind)
                out << q;
        return out;
    }
    // A stored article with one language page, read into a new window.
    ExampleWindow *openedArticle(const QString &name, Dialogs::ScriptedResponder &responder)
    {
        // Saves a one-page article through the save dialog, which the responder answers with the
        // pushed path, then opens it in a second window that holds only what was read from disk.
        // It returns nullptr when the save fails, so callers check the result.
        ExampleWindow *w = open();
        w->set_nazov->setText(QStringLiteral("Stored"));
        w->ulozartinfo();
        w->EditField2->setText(QStringLiteral("<p>alpha beta</p>"));
        responder.pushPath(QDir(root()).filePath(name));
        if (!w->oknoulozclanok(false))
            return nullptr;
        ExampleWindow *v = open();
        v->otvoritclanok(QDir(root()).filePath(name));
        return v;
    }

private slots:
    void initTestCase()
    {
        m_folder = new TestAppFolder;
        m_app = new App;
        ModulF::loadSyntaxDefinition();
        // The clock returns one fixed moment, so anything derived from "now", such as the
        // suggested folder name, is the same on every run.
        ExampleWindow::clock() = [] { return QDateTime(QDate(2009, 3, 7), QTime(9, 5, 0)); };
    }

    void init()
    {
        // Settings are reset before each test because several tests clear the languages or change
        // the selected language, the root or the display mode.
        m_app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        m_app->xs_sellang = QStringLiteral("sk");
        m_app->xs_fullname = QStringLiteral("Me");
        m_app->xs_displayhtml = true;
        m_app->xs_priloha_kb = 100;
        m_app->xs_clankyroot = root();
        // The articles root is emptied and recreated, so each test starts with no stored article.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }

    void cleanup()
    {
        // Unset before the windows close, because textModeInsertion installs a list that lives on
        // its stack and is gone after the test.
        ArticleRowsSource::setCurrent(nullptr);
        closeEditors(m_windows);
        // The lead dialog, if a test opened one, is deleted so the next test starts without it.
        if (utextwin::existing())
            delete utextwin::existing();
    }

    void cleanupTestCase()
    {
        // Deleted in the reverse order of their creation.
        delete m_app;
        delete m_folder;
    }

    // ------------------------------------------------ no web language known

    void saveWithoutLanguagesKeepsTheText()
    {
        Dialogs::ScriptedResponder responder;
        // The languages set by init are cleared here and restored later in the same test.
        m_app->xs_weblangs.clear();
        ExampleWindow *w = open();
        w->show();
        w->set_nazov->setText(QStringLiteral("Typed title"));
        w->ef_keywords->setText(QStringLiteral("one, two"));
        w->EditField2->setText(QStringLiteral("<p>typed body</p>"));
        QVERIFY(w->p_zmenene);
        w->_SuborUlozClanok_Action();
        // no chooser, no folder: the user is told why and how to get languages
        QVERIFY(ofKind(responder, Dialogs::Kind::SaveFile).isEmpty());
        const QList<Dialogs::Request> said = ofKind(responder, Dialogs::Kind::Message);
        // Exactly one message is shown, parented to the editor window, and the articles root must
        // stay empty.
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().explanation, StorageTexts::noLanguages());
        QVERIFY(said.first().explanation.contains(QLatin1String("Preferences")));
        QCOMPARE(said.first().parent.data(), w);
        // The filter counts hidden entries too, so no leftover of any kind may remain from the
        // failed save.
        QVERIFY(QDir(root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(w->p_zmenene);
        QVERIFY(w->windowTitle().endsWith(QLatin1String(" *")));
        QCOMPARE(w->set_nazov->text(), QStringLiteral("Typed title"));
        QCOMPARE(w->EditField2->Text(), QStringLiteral("<p>typed body</p>"));

        // the close prompt's Save cannot save either: the window stays open
        responder.pushButton(Dialogs::Default);
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(ofKind(responder, Dialogs::Kind::Message).size(), 2);
        QVERIFY(w->p_zmenene);

        // the languages arrive: the next save writes the typed text into the selected language
        m_app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        // Selecting "en" makes the save write preview-en.html.
        m_app->xs_sellang = QStringLiteral("en");
        responder.pushPath(QDir(root()).filePath(QStringLiteral("typed")));
        QVERIFY(w->oknoulozclanok(false));
        QVERIFY(!w->p_zmenene);
        const QByteArray page = readFile(QDir(root()).filePath(QStringLiteral("typed/preview-en.html")));
        QVERIFY2(page.contains("Typed title"), page.constData());
        QVERIFY(page.contains("typed body"));
        QVERIFY(page.contains("one, two"));
    }

    void pageThatCannotBeNamedKeepsTheMark()
    {
        // a language code that cannot name a page file: the other pages are
        // written, the user is told which page is missing, the mark stays
        Dialogs::ScriptedResponder responder;
        // "a/b" contains a slash and cannot name a page file; as the selected language it sits at
        // index 1.
        m_app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("a/b")};
        m_app->xs_sellang = QStringLiteral("a/b");
        ExampleWindow *w = open();
        w->show();
        QCOMPARE(w->avar_artlang, 1);
        w->set_nazov->setText(QStringLiteral("Only here"));
        w->ulozartinfo();
        responder.pushPath(QDir(root()).filePath(QStringLiteral("partly")));
        // The save returns false because one page is missing, even though the other page is
        // written.
        QVERIFY(!w->oknoulozclanok(false));
        QVERIFY(w->p_zmenene);
        QVERIFY(w->windowTitle().endsWith(QLatin1String(" *")));
        const QList<Dialogs::Request> said = ofKind(responder, Dialogs::Kind::Message);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().text.contains(QLatin1String("a/b")), qPrintable(said.first().text));
        // the close prompt's Save leaves the window open with its text
        responder.pushButton(Dialogs::Default);
        QVERIFY(!w->close());
        QCOMPARE(w->set_nazov->text(), QStringLiteral("Only here"));
    }

    void leadOkWithoutLanguagesSaysWhy()
    {
        Dialogs::ScriptedResponder responder;
        m_app->xs_weblangs.clear();
        ExampleWindow *w = open();
        // Opens the lead dialog, which the test then reaches through utextwin::existing().
        w->BevelButton10_Action();
        utextwin *d = utextwin::existing();
        QVERIFY(d);
        d->EditField1->setPlainText(QStringLiteral("my lead"));
        // Its OK button cannot store the lead without languages, so it reports why instead.
        d->PushButton1->click();
        QCOMPARE(ofKind(responder, Dialogs::Kind::Message).size(), 1);
        QCOMPARE(ofKind(responder, Dialogs::Kind::Message).first().explanation, StorageTexts::noLanguages());
        // the dialog and its text stay
        QVERIFY(utextwin::existing());
        QCOMPARE(d->EditField1->toPlainText(), QStringLiteral("my lead"));
    }

    // ------------------------------------------------ questions and the save dialog

    void closeQuestionGuardsItsWindow()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = open();
        w->show();
        w->set_nazov->setText(QStringLiteral("x"));
        // Cancel answers the save question, so close() returns false.
        responder.pushButton(Dialogs::Cancel);
        QVERIFY(!w->close());
        const QList<Dialogs::Request> asked = ofKind(responder, Dialogs::Kind::Question);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().text, ModulF::dial_ulozitzmenytxt());
        QCOMPARE(asked.first().icon, Dialogs::Icon::Caution);
        QCOMPARE(asked.first().modality, Qt::WindowModal);
        QCOMPARE(asked.first().parent.data(), w);
    }

    void saveDialogPromptAndFolder_data()
    {
        QTest::addColumn<bool>("defaultRoot");
        QTest::newRow("articles root set") << false;
        QTest::newRow("default root missing") << true;
    }

    void saveDialogPromptAndFolder()
    {
        QFETCH(bool, defaultRoot);
        // The second row uses the application's default articles folder and deletes it first, so
        // the save must create that folder before offering it.
        const QString rootNow = defaultRoot ? Platform::appPath(QStringLiteral("articles")) : root();
        if (defaultRoot) {
            QDir(rootNow).removeRecursively();
            QVERIFY(!QFileInfo::exists(rootNow));
        }
        m_app->xs_clankyroot = rootNow;
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = open();
        w->set_nazov->setText(QStringLiteral("Report"));
        w->ulozartinfo();
        // An empty path is how the responder cancels the chooser, and the save then fails.
        responder.pushPath(QString()); // cancelled
        QVERIFY(!w->oknoulozclanok(false));
        const QList<Dialogs::Request> asked = ofKind(responder, Dialogs::Kind::SaveFile);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().prompt, QStringLiteral("Please, don't use diacritics"));
        QCOMPARE(asked.first().text, AppTexts::tm_uloz_clanok());
        // The suggested name joins the fixed clock's day with the title in lower case, inside the
        // current root.
        QCOMPARE(asked.first().path, QDir(rootNow).filePath(QStringLiteral("2009-03-07 report")));
        QVERIFY(QFileInfo(rootNow).isDir());
    }

    void saveDialogShowsItsPrompt()
    {
        // the real dialog, no responder: the prompt stands in it
        QString seen;
        // A zero timer fires once the modal file dialog is running its own event loop. It reads
        // the prompt label of each visible QFileDialog, then rejects the dialog so chooseSaveFile
        // returns.
        QTimer::singleShot(0, this, [&seen] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("prompt")))
                    seen = label->isVisible() ? label->text() : QStringLiteral("hidden");
                dialog->reject();
            }
        });
        // With a null parent the dialog is a top-level widget, which is how the timer finds it.
        const QString chosen = Dialogs::chooseSaveFile(nullptr, QStringLiteral("Save Article"), root() + "/x",
                                                       QString(), ModulF::nepouzivat_diakritiku());
        QCOMPARE(chosen, QString());
        QCOMPARE(seen, QStringLiteral("Please, don't use diacritics"));
    }

    // ------------------------------------------------ the modified mark

    void newWindowIsModified()
    {
        ExampleWindow *w = open();
        // A fresh window already counts as modified and shows the " *" suffix before any typing.
        QVERIFY(w->p_zmenene);
        QVERIFY(w->windowTitle().endsWith(QLatin1String(" *")));
    }

    void marksOfAnOpenedArticle_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("language switch") << "language";
        QTest::newRow("into code mode") << "code";
        QTest::newRow("into text mode") << "text";
        QTest::newRow("date label") << "date";
        QTest::newRow("nothing") << "none";
    }

    void marksOfAnOpenedArticle()
    {
        QFETCH(QString, action);
        // The code row opens the article with HTML display off, while the other rows keep init's
        // setting, so each radio click below changes the mode.
        if (action == QLatin1String("code"))
            m_app->xs_displayhtml = false;
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = openedArticle(QStringLiteral("marks"), responder);
        QVERIFY(w);
        QVERIFY(!w->p_zmenene);
        QVERIFY(!w->windowTitle().endsWith(QLatin1String(" *")));
        if (action == QLatin1String("language"))
            w->st_tc_jazyk_clanku_popup->setCurrentIndex(1);
        else if (action == QLatin1String("code"))
            w->RadioButtonKodText[1]->click();
        else if (action == QLatin1String("text"))
            w->RadioButtonKodText[0]->click();
        else if (action == QLatin1String("date"))
            w->st_nc_datum_deaktivacie_MouseDown();
        // Every action except "none" must set the flag and the title suffix together.
        const bool marked = action != QLatin1String("none");
        QCOMPARE(w->p_zmenene, marked);
        QCOMPARE(w->windowTitle().endsWith(QLatin1String(" *")), marked);
    }

    void quickPreviewPageGoesAlsoWhenCloseIsCancelled_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(Dialogs::Cancel);
        QTest::newRow("don't save") << int(Dialogs::Alternate);
    }

    void quickPreviewPageGoesAlsoWhenCloseIsCancelled()
    {
        QFETCH(int, answer);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = open();
        w->show();
        w->EditField2->setText(QStringLiteral("<p>x</p>"));
        // rychlynahlad writes a preview page, whose path quickPreviewPage returns.
        w->rychlynahlad();
        const QString page = w->quickPreviewPage();
        QVERIFY(QFileInfo::exists(page));
        responder.pushButton(answer);
        const bool closed = w->close();
        // Cancel keeps the window open and Alternate closes it; in both cases the preview file is
        // removed.
        QCOMPARE(closed, answer != int(Dialogs::Cancel));
        QVERIFY(!QFileInfo::exists(page));
    }

    void everyLossOfFocusStores_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("tab") << int(Qt::TabFocusReason);
        QTest::newRow("another window") << int(Qt::ActiveWindowFocusReason);
        QTest::newRow("a popup") << int(Qt::PopupFocusReason);
    }

    void everyLossOfFocusStores()
    {
        QFETCH(int, reason);
        ExampleWindow *w = open();
        w->set_nazov->setText(QStringLiteral("Left behind"));
        w->ef_keywords->setText(QStringLiteral("k1,k2"));
        // One event object serves both fields. On losing focus, for any of the three reasons, each
        // field stores its text at the current language index.
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(w->set_nazov, &out);
        QApplication::sendEvent(w->ef_keywords, &out);
        QCOMPARE(w->avar_titulka.at(w->avar_artlang), QStringLiteral("Left behind"));
        // Keywords are stored normalised, with a space after each comma.
        QCOMPARE(w->avar_keywords.at(w->avar_artlang), QStringLiteral("k1, k2"));
    }

    // ------------------------------------------------ contextual menu, text mode

    void textModeInsertion_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("caretAfter");
        // the word after the caret is sought in the article HTML from the caret on
        QTest::newRow("picture before the next word") << false << 5 << "<p>alpha <PIC1_L> beta gamma</p>" << 5 + 9;
        QTest::newRow("link before the next word")
            << true << 5 << "<p>alpha  <a href=\"##ARTICLE####glang#xx\">Draft</a> beta gamma</p>" << 5 + 5 + 3;
        // the last word: no anchor; the end of the paragraph
        QTest::newRow("picture after the last word") << false << 16 << "<p>alpha beta gamma<PIC1_L> </p>" << 16 + 9;
    }

    void textModeInsertion()
    {
        QFETCH(bool, link);
        QFETCH(int, caret);
        QFETCH(QString, html);
        QFETCH(int, caretAfter);
        m_app->xs_displayhtml = false;
        ListRows list;
        ArticleRowsSource::Row draft;
        // With a folder and no number, the menu entry reads ": Draft", its number part empty.
        draft.folder = QStringLiteral("Draft"); // never published: no number
        list.rows << draft;
        ArticleRowsSource::setCurrent(&list);
        ExampleWindow *w = open();
        // Adds one picture row whose file does not exist; the menu offers it anyway.
        w->addPictureRow(QStringLiteral("/nowhere/a.png"), false);
        // html2styled fills the text field from clanok_kod, so caret positions count characters of
        // the plain text, not of the HTML.
        w->EditField2->clanok_kod = QStringLiteral("<p>alpha beta gamma</p>");
        w->EditField2->html2styled();
        QTextCursor c = w->EditField2->textCursor();
        c.setPosition(caret);
        w->EditField2->setTextCursor(c);
        // The caller owns the returned menu and deletes it at the end of the test.
        QMenu *menu = w->EditField2_ConstructContextualMenu();
        QAction *chosen = nullptr;
        if (link) {
            QMenu *links = menu->findChild<QMenu *>(QStringLiteral("articleMenu"));
            // aboutToShow is emitted by hand because the submenus fill only when they are about to
            // be shown, and no menu is opened on screen here.
            emit links->aboutToShow();
            // the closed list was opened and every row is offered
            QVERIFY(list.opened);
            QCOMPARE(links->actions().size(), 1);
            chosen = links->actions().first();
            QCOMPARE(chosen->text(), QStringLiteral(": Draft"));
            QVERIFY(chosen->isEnabled());
        } else {
            QMenu *pics = menu->findChild<QMenu *>(QStringLiteral("pictureMenu"));
            emit pics->aboutToShow();
            // Takes the third entry of the first picture's submenu, which the expected HTML shows
            // inserts the _L tag.
            chosen = pics->actions().at(0)->menu()->actions().at(2);
        }
        w->EditField2_ContextualMenuAction(chosen);
        QCOMPARE(w->EditField2->clanok_kod, html);
        QCOMPARE(w->EditField2->textCursor().position(), caretAfter);
        delete menu;
    }

    // ------------------------------------------------ folder reading, attachments

    void bothPictureFormsOfANumber()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = openedArticle(QStringLiteral("pics"), responder);
        QVERIFY(w);
        const QString pic = QDir(root()).filePath(QStringLiteral("pics/PIC"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Saves two pictures for number 1 in different formats, one for number 2, and a big
        // version of number 1, which does not become a row of its own.
        QVERIFY(image.save(pic + "/PIC1.jpg"));
        QVERIFY(image.save(pic + "/PIC1.png"));
        QVERIFY(image.save(pic + "/PIC2.jpg"));
        QVERIFY(image.save(pic + "/PIC1_big.jpg"));
        ExampleWindow *v = open();
        v->otvoritclanok(QDir(root()).filePath(QStringLiteral("pics")));
        // Each PIC1 file is its own row, so PIC2.jpg becomes the third row and is labelled PIC3.
        QCOMPARE(v->rowCount(), 3);
        QCOMPARE(v->pictureSources(), (QStringList{pic + "/PIC1.jpg", pic + "/PIC1.png", pic + "/PIC2.jpg"}));
        // A "+" marks a row that has a big picture; the PIC2.jpg row has none.
        QCOMPARE(v->ListBox1->topLevelItem(0)->text(1), QStringLiteral("PIC1+"));
        // PIC1.png has PIC1_big.jpg as its big picture too
        QCOMPARE(v->ListBox1->topLevelItem(1)->text(1), QStringLiteral("PIC2+"));
        QCOMPARE(v->ListBox1->topLevelItem(2)->text(1), QStringLiteral("PIC3"));
    }

    void looseAttachmentsWithoutArchive()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = openedArticle(QStringLiteral("loose"), responder);
        QVERIFY(w);
        // The PDF lies in the test folder, outside the articles root.
        const QString pdf = m_folder->path(QStringLiteral("report.pdf"));
        writeFile(pdf, "%PDF-1.4 report");
        const QString sizeBefore = w->attachtotalsize->text();
        // no archive yet: the file is added, the list stays empty and the label keeps its text
        QVERIFY(dropFiles(w->lstArchive->viewport(), {pdf}));
        // The dropped file is copied into the article's files folder under a numbered name that
        // keeps its extension.
        const QString added = QDir(root()).filePath(QStringLiteral("loose/files/articlefiles1.pdf"));
        QVERIFY(QFileInfo(added).isFile());
        QCOMPARE(w->w_otherfiles, QStringList{added});
        QCOMPARE(w->lstArchive->topLevelItemCount(), 0);
        QCOMPARE(w->attachtotalsize->text(), sizeBefore);

        // opened again, the article has an archive bound to its files folder: the row shows
        ExampleWindow *v = open();
        v->otvoritclanok(QDir(root()).filePath(QStringLiteral("loose")));
        QCOMPARE(v->lstArchive->topLevelItemCount(), 1);
        const QString rowsBefore = v->lstArchive->topLevelItem(0)->text(0);

        // a cancelled chooser is an empty waiting entry: the list is left as found
        v->lstArchive->clear();
        responder.pushPath(QString());
        v->BevelButton11_Action();
        // The cancel leaves one empty path waiting to be added, while the list stays empty.
        QCOMPARE(v->w_pridavanesubory, QStringList{QString()});
        QCOMPARE(v->lstArchive->topLevelItemCount(), 0);
        // A non-empty rowsBefore confirms that the reopened list held a real row before it was
        // cleared.
        QVERIFY(!rowsBefore.isEmpty());
    }
};

QTEST_MAIN(TestEditorFidelity)
#include "tst_editorfidelity.moc"
