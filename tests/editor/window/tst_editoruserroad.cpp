// The editor window driven as a user drives it: keys and clicks on its own
// controls, its menu shortcuts, and the Dialogs seam answering its questions.
#include "../../article/fakesource.h"
#include "../../support/menubarclick.h"
#include "ExampleWindow.h"
#include "closeeditors.h"

#include "app.h"
#include "apptexts.h"
#include "articlefolder.h"
#include "dialogs.h"
#include "dropfiles.h"
#include "scriptedresponder.h"
#include "formcontrols.h"
#include "immanwin.h"
#include "modulf.h"
#include "sah_editfield.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImageWriter>
#include <QProgressBar>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

class TestEditorUserRoad : public QObject
{
    Q_OBJECT

    TestAppFolder *m_folder = nullptr;
    App *m_app = nullptr;
    QTemporaryDir m_src;
    QList<QPointer<ExampleWindow>> m_windows;

    QString root() const { return m_folder->path(QStringLiteral("articles")); }
    QString src(const char *name) const { return m_src.filePath(QString::fromLatin1(name)); }

    // A new article window as File > New opens it, shown and active.
    ExampleWindow *newWindow()
    {
        auto *w = new ExampleWindow;
        m_windows.append(w);
        w->startujem = false;
        w->show();
        return activated(w);
    }
    // The article of folder as File > Open opens it, shown and active.
    ExampleWindow *openedWindow(const QString &folder)
    {
        auto *w = new ExampleWindow;
        m_windows.append(w);
        w->avar_artlang = -2;
        w->show();
        w->otvoritclanok(folder);
        return activated(w);
    }
    static ExampleWindow *activated(ExampleWindow *w)
    {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the editor window did not become active");
        return w;
    }
    // Clicks into a field and types.
    static void typeInto(QWidget *field, const QString &text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, text);
    }
    static void typeIntoBody(ExampleWindow *w, const QString &text)
    {
        QTest::mouseClick(w->EditField2->viewport(), Qt::LeftButton);
        QTest::keyClick(w->EditField2, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w->EditField2, text);
    }
    // A menu shortcut, pressed where the keyboard focus is.
    static void shortcut(ExampleWindow *w, Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w, key, Qt::ControlModifier);
    }
    static void saveWithShortcut(ExampleWindow *w) { shortcut(w, Qt::Key_S); }
    // The questions the responder was asked, by their text.
    static QStringList questions(const Dialogs::ScriptedResponder &r)
    {
        QStringList out;
        for (const Dialogs::Request &q : r.shown)
            if (q.kind == Dialogs::Kind::Question)
                out << q.text;
        return out;
    }
    // Selects the field's text with the keys and types over it: the
    // keyboard focus stays in the field.
    static void retype(QLineEdit *field, const QString &text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(field, text);
    }
    // An article as a user writes it, saved once into root/name; its
    // window stays open.
    ExampleWindow *savedArticle(const QString &name, Dialogs::ScriptedResponder &responder)
    {
        ExampleWindow *w = newWindow();
        typeInto(w->set_nazov, QStringLiteral("Old title"));
        typeInto(w->set_rubrika, QStringLiteral("News"));
        typeInto(w->set_podrubrika, QStringLiteral("Sport"));
        typeInto(w->ef_keywords, QStringLiteral("a, b"));
        typeIntoBody(w, QStringLiteral("Body"));
        responder.pushPath(QDir(root()).filePath(name));
        saveWithShortcut(w);
        return w;
    }
    // The page of the selected language in folder, read back.
    static ArticleFolder::PageValues page(const QString &folder)
    {
        return ArticleFolder::readPage(ArticleFolder::pagePath(folder, QStringLiteral("en")))
            .value_or(ArticleFolder::PageValues());
    }
    static QStringList messages(const Dialogs::ScriptedResponder &r)
    {
        QStringList out;
        for (const Dialogs::Request &q : r.shown)
            if (q.kind == Dialogs::Kind::Message)
                out << q.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        m_folder = new TestAppFolder;
        m_app = new App;
        ModulF::loadSyntaxDefinition();
        ExampleWindow::clock() = [] { return QDateTime(QDate(2009, 3, 7), QTime(9, 5, 0)); };
        QImage image(QSize(300, 200), QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(src("red.png")));
    }

    void init()
    {
        m_app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en"), QStringLiteral("de")};
        m_app->xs_sellang = QStringLiteral("en");
        m_app->xs_fullname = QStringLiteral("Me");
        m_app->xs_picwidth = 400;
        m_app->xs_displayhtml = false;
        m_app->xs_priloha_kb = 100;
        m_app->xs_clankyroot = root();
        m_app->xs_obmedzitrubriky = false;
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }

    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<immanwin *>(w))
                delete w;
        closeEditors(m_windows);
    }

    void cleanupTestCase()
    {
        delete m_app;
        delete m_folder;
    }

    // The modified state is the flag's alone: a title the user typed that
    // ends in " *" is a title like any other, the mark follows the flag,
    // and closing an edited article asks about saving.
    void modifiedMarkFollowsTheFlag_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("plain title") << "My article";
        QTest::newRow("title ending in the mark") << "My article *";
        QTest::newRow("title of the mark only") << " *";
    }
    void modifiedMarkFollowsTheFlag()
    {
        QFETCH(QString, title);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        typeInto(w->set_nazov, title);
        QTest::keyClick(w->set_nazov, Qt::Key_Tab); // leaving the field stores it
        typeIntoBody(w, QStringLiteral("Body"));
        QVERIFY(w->p_zmenene);
        QCOMPARE(w->windowTitle(), title + QStringLiteral(" *"));

        // closing asks; Cancel keeps the window and its text
        responder.pushButton(Dialogs::Cancel);
        QVERIFY(!w->close());
        QCOMPARE(questions(responder), QStringList{ModulF::dial_ulozitzmenytxt()});
        QVERIFY(w->isVisible());

        // a save clears the flag; the title stays as typed
        const QString folder = QDir(root()).filePath(QStringLiteral("saved"));
        responder.pushPath(folder);
        saveWithShortcut(w);
        QCOMPARE(w->clanokpath, folder);
        QVERIFY(!w->p_zmenene);
        QCOMPARE(w->windowTitle(), title);

        // reopened, the title is the stored one, unmarked, and an edit marks it
        auto *v = new ExampleWindow;
        m_windows.append(v);
        v->show();
        v->otvoritclanok(folder);
        QVERIFY(!v->p_zmenene);
        QCOMPARE(v->set_nazov->text(), title.trimmed()); // the stored title is read back trimmed
        QCOMPARE(v->windowTitle(), title.trimmed());
        v->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v));
        typeIntoBody(v, QStringLiteral(" more"));
        QVERIFY(v->p_zmenene);
        QCOMPARE(v->windowTitle(), title.trimmed() + QStringLiteral(" *"));
        responder.shown.clear();
        responder.pushButton(Dialogs::Alternate); // Don't Save
        QPointer<ExampleWindow> gone(v);
        QVERIFY(v->close());
        QCOMPARE(questions(responder), QStringList{ModulF::dial_ulozitzmenytxt()});
        QTRY_VERIFY(!gone);
    }

    // Whatever field holds the keyboard focus, every save (Save by its key
    // or from the menu, Save As, the save asked for at close) writes what
    // the field shows, and the article is then unmodified.
    void everySaveWritesTheFieldsAsShown_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("written");
        const struct {
            const char *field, *typed, *written;
        } fields[] = {
            {"set_nazov", "New title", "New title"},
            {"set_rubrika", "Culture", "Culture"},
            {"set_podrubrika", "Film", "Film"},
            {"ef_keywords", "x ,y", "x, y"},
            {"set_t_den", "12", "2009-03-12"},
        };
        for (const auto &f : fields)
            for (const char *road : {"Ctrl+S", "menu", "Save As", "close"})
                QTest::addRow("%s, %s", f.field, road) << f.field << f.typed << road << f.written;
    }
    void everySaveWritesTheFieldsAsShown()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, road);
        QFETCH(QString, written);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = savedArticle(QStringLiteral("first"), responder);
        QVERIFY(!w->p_zmenene);
        QPointer<ExampleWindow> alive(w);
        auto *edit = w->findChild<QLineEdit *>(field);
        retype(edit, typed);
        QCOMPARE(QApplication::focusWidget(), edit);
        QString folder = QDir(root()).filePath(QStringLiteral("first"));
        if (road == QLatin1String("Ctrl+S")) {
            saveWithShortcut(w);
        } else if (road == QLatin1String("menu")) {
            QVERIFY(MenuBarClick::choose(w, QStringLiteral("SuborUlozClanok")));
        } else if (road == QLatin1String("Save As")) {
            folder = QDir(root()).filePath(QStringLiteral("second"));
            responder.pushPath(folder);
            QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            responder.pushButton(Dialogs::Default); // Save
            QVERIFY(w->close());
            QCOMPARE(questions(responder), QStringList{ModulF::dial_ulozitzmenytxt()});
            QTRY_VERIFY(!alive);
        }
        const ArticleFolder::PageValues values = page(folder);
        const QHash<QString, QString> got = {
            {QStringLiteral("set_nazov"), values.title},         {QStringLiteral("set_rubrika"), values.column},
            {QStringLiteral("set_podrubrika"), values.subcolumn}, {QStringLiteral("ef_keywords"), values.keywords},
            {QStringLiteral("set_t_den"), values.activation.left(10)},
        };
        QCOMPARE(got.value(field), written);
        QCOMPARE(values.text, QStringLiteral("<p>Body</p>"));
        if (!alive)
            return;
        QCOMPARE(w->clanokpath, folder);
        QVERIFY(!w->p_zmenene);
        QCOMPARE(w->windowTitle(), values.title); // no mark
        // closing asks nothing: the article is saved as shown
        responder.shown.clear();
        QVERIFY(w->close());
        QVERIFY(questions(responder).isEmpty());
    }

    // The first save suggests a folder name made of the date and the title
    // typed, also while the title field still has the focus.
    void firstSaveSuggestsTheTypedTitle()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        typeIntoBody(w, QStringLiteral("Body"));
        typeInto(w->set_nazov, QStringLiteral("Fresh Report"));
        const QString folder = QDir(root()).filePath(QStringLiteral("2009-03-07 fresh report"));
        responder.pushPath(folder);
        saveWithShortcut(w);
        QString suggested;
        for (const Dialogs::Request &q : std::as_const(responder.shown))
            if (q.kind == Dialogs::Kind::SaveFile)
                suggested = q.path;
        QCOMPARE(suggested, folder);
        QCOMPARE(page(folder).title, QStringLiteral("Fresh Report"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Fresh Report"));
    }

    // The article folder is the authority for the online number: a number
    // stored in it while the editor is open (a pairing, a "Send as new")
    // survives a save, also one that gives the folder its cleaned name, and
    // the editor takes it. A save leaves the files it does not write (a
    // user's notes) where they are, and removes what the user removed.
    void saveKeepsTheFolderOnlineNumberAndTheUsersFiles_data()
    {
        QTest::addColumn<int>("numberAtOpen");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("no number, same folder") << 0 << false;
        QTest::newRow("number 57, same folder") << 57 << false;
        QTest::newRow("no number, folder renamed") << 0 << true;
        QTest::newRow("number 57, folder renamed") << 57 << true;
    }
    void saveKeepsTheFolderOnlineNumberAndTheUsersFiles()
    {
        QFETCH(int, numberAtOpen);
        QFETCH(bool, renamed);
        Dialogs::ScriptedResponder responder;
        {
            ExampleWindow *w = newWindow();
            typeInto(w->set_nazov, QStringLiteral("Report"));
            typeIntoBody(w, QStringLiteral("Body"));
            for (int i = 0; i < 2; ++i) {
                responder.pushPath(src("red.png"));
                QTest::mouseClick(w->BevelButton5, Qt::LeftButton); // "+"
            }
            responder.pushPath(QDir(root()).filePath(QStringLiteral("report")));
            saveWithShortcut(w);
            QVERIFY(w->close());
        }
        // the user's own files in the folder, and the name the user gave it
        QString folder = QDir(root()).filePath(QStringLiteral("report"));
        writeFile(folder + QStringLiteral("/notes.txt"), "my notes");
        writeFile(folder + QStringLiteral("/drafts/draft.txt"), "a draft");
        writeFile(folder + QStringLiteral("/PIC/sketch.txt"), "a sketch");
        if (renamed) {
            QVERIFY(QDir().rename(folder, QDir(root()).filePath(QStringLiteral("Report"))));
            folder = QDir(root()).filePath(QStringLiteral("Report"));
        }
        if (numberAtOpen > 0)
            QVERIFY(ArticleFolder::writeOnlineNumber(folder, numberAtOpen));

        auto *w = new ExampleWindow;
        m_windows.append(w);
        w->avar_artlang = -2;
        w->show();
        w->otvoritclanok(folder);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->avar_id, numberAtOpen);
        QCOMPARE(w->rowCount(), 2);
        const QString pageAtOpen = w->quickPreviewPage();
        QVERIFY(QFileInfo::exists(pageAtOpen));

        // the list stores number 90 while the editor is open
        QVERIFY(ArticleFolder::writeOnlineNumber(folder, 90, QStringLiteral("published")));
        // the user fixes a typo and removes the second picture
        typeIntoBody(w, QStringLiteral(" fixed"));
        w->ListBox1->setCurrentItem(w->ListBox1->topLevelItem(1));
        QTest::mouseClick(w->BevelButton6, Qt::LeftButton); // "-"
        QCOMPARE(w->rowCount(), 1);
        saveWithShortcut(w);

        const QString saved = QDir(root()).filePath(QStringLiteral("report"));
        QCOMPARE(w->clanokpath, saved);
        QVERIFY(!w->p_zmenene);
        QCOMPARE(readFile(saved + QStringLiteral("/id.txt")), QByteArray("90\npublished\n"));
        QCOMPARE(w->avar_id, 90);
        QCOMPARE(QFileInfo(w->quickPreviewPage()).fileName(),
                 QStringLiteral("_rpreview-90-%1.html").arg(w->cislomojhookna));
        QVERIFY(QFileInfo::exists(w->quickPreviewPage()));
        QVERIFY(!QFileInfo::exists(pageAtOpen));
        QVERIFY(page(saved).text.contains(QStringLiteral(" fixed")));
        QCOMPARE(readFile(saved + QStringLiteral("/notes.txt")), QByteArray("my notes"));
        QCOMPARE(readFile(saved + QStringLiteral("/drafts/draft.txt")), QByteArray("a draft"));
        QCOMPARE(readFile(saved + QStringLiteral("/PIC/sketch.txt")), QByteArray("a sketch"));
        QVERIFY(QFileInfo(saved + QStringLiteral("/PIC/PIC1.jpg")).isFile());
        QVERIFY(!QFileInfo::exists(saved + QStringLiteral("/PIC/PIC2.jpg"))); // removed by the user
        if (renamed)
            QVERIFY(!QFileInfo::exists(folder));
        // nothing set aside or half written is left in the articles root
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("report")});
    }

    // A new article's window, and an opened one's, take what is typed first
    // into the title: never into the view switch, where a space would turn
    // the text into code.
    void typingStartsInTheTitle_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("new article") << false;
        QTest::newRow("opened article") << true;
    }
    void typingStartsInTheTitle()
    {
        QFETCH(bool, opened);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = nullptr;
        if (opened) {
            ExampleWindow *first = savedArticle(QStringLiteral("stored"), responder);
            QVERIFY(first->close());
            w = openedWindow(QDir(root()).filePath(QStringLiteral("stored")));
        } else {
            w = newWindow();
        }
        const QString before = w->set_nazov->text();
        QCOMPARE(QApplication::focusWidget(), w->set_nazov);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("A new start"));
        QCOMPARE(w->set_nazov->text(), before + QStringLiteral("A new start"));
        QVERIFY(w->RadioButtonKodText[0]->isChecked());
    }

    // An opened article is modified only by what the user changes: the
    // focus leaving the title, column or subcolumn field (to another field,
    // to another window) and Return there store the field, and mark the
    // article only when the field now holds something else.
    void leavingAFieldMarksOnlyAChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave");
        for (const QString field : {"set_nazov", "set_rubrika", "set_podrubrika"})
            for (const QString typed : {"", "X"})
                for (const QString leave : {"next field", "Return", "other window"}) {
                    const QString name = field + (typed.isEmpty() ? ", nothing typed, " : ", typed, ") + leave;
                    QTest::newRow(qPrintable(name)) << field << typed << leave;
                }
    }
    void leavingAFieldMarksOnlyAChange()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *first = savedArticle(QStringLiteral("stored"), responder);
        QVERIFY(first->close());
        responder.shown.clear();
        ExampleWindow *w = openedWindow(QDir(root()).filePath(QStringLiteral("stored")));
        QCOMPARE(QApplication::focusWidget(), w->set_nazov); // where an opened article puts the focus
        QVERIFY(!w->p_zmenene);
        // the user walks the fields to the one of the row, types or not, and leaves it
        const QList<QLineEdit *> walk{w->set_nazov, w->set_rubrika, w->set_podrubrika};
        auto *edit = w->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        for (QLineEdit *f : walk) {
            if (f != w->set_nazov)
                QTest::mouseClick(f, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), f);
            if (f == edit)
                break;
        }
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, typed);
        QWidget other;
        if (leave == QLatin1String("next field")) {
            QTest::mouseClick(edit == w->set_podrubrika ? w->set_nazov : walk.at(walk.indexOf(edit) + 1),
                              Qt::LeftButton);
            QVERIFY(QApplication::focusWidget() != edit);
        } else if (leave == QLatin1String("Return")) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        const bool changed = !typed.isEmpty();
        QCOMPARE(w->p_zmenene, changed);
        const QString title = QStringLiteral("Old title") + (field == QLatin1String("set_nazov") ? typed : QString());
        QCOMPARE(w->windowTitle(), changed ? title + QStringLiteral(" *") : title);
        // closing asks only about a change (unscripted questions fail)
        if (changed)
            responder.pushButton(Dialogs::Alternate); // Don't Save
        QPointer<ExampleWindow> gone(w);
        QVERIFY(w->close());
        QCOMPARE(questions(responder), changed ? QStringList{ModulF::dial_ulozitzmenytxt()} : QStringList());
        QTRY_VERIFY(!gone);
        QCOMPARE(page(QDir(root()).filePath(QStringLiteral("stored"))).title, QStringLiteral("Old title"));
    }

    // Choosing a column from the column menu marks the article only when it
    // is another column than the one shown.
    void choosingAColumnMarksOnlyAChange_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("changed");
        QTest::newRow("the column shown") << "News -> Sport" << false;
        QTest::newRow("another column") << "Kultura -> " << true;
    }
    void choosingAColumnMarksOnlyAChange()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, changed);
        Dialogs::ScriptedResponder responder;
        ExampleWindow *first = savedArticle(QStringLiteral("stored"), responder);
        QVERIFY(first->close());
        const QStringList known = App::instance().rubriky;
        App::instance().rubriky = QStringList{QStringLiteral("Kultura--"), QStringLiteral("News--Sport")};
        const auto restore = qScopeGuard([known] { App::instance().rubriky = known; });
        ExampleWindow *w = openedWindow(QDir(root()).filePath(QStringLiteral("stored")));
        QVERIFY(!w->p_zmenene);
        QTest::mouseClick(w->PopupArrow1, Qt::LeftButton);
        QMenu *menu = w->ContextualMenu1;
        QTRY_VERIFY(menu->isVisible());
        QAction *item = nullptr;
        for (QAction *a : menu->actions())
            if (a->data().toString() == chosen)
                item = a;
        QVERIFY(item);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(w->p_zmenene, changed);
        QCOMPARE(w->windowTitle().endsWith(QStringLiteral(" *")), changed);
        if (changed)
            responder.pushButton(Dialogs::Alternate); // Don't Save
        QPointer<ExampleWindow> gone(w);
        QVERIFY(w->close());
        QCOMPARE(questions(responder), changed ? QStringList{ModulF::dial_ulozitzmenytxt()} : QStringList());
        QTRY_VERIFY(!gone);
    }

    // A save that takes a while shows that it works: the busy pointer and
    // the progress bar, repainted while the pictures are written, then the
    // form as it was.
    void aSaveShowsThatItWorks()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        typeInto(w->set_nazov, QStringLiteral("Pictures"));
        responder.pushPath(src("red.png"));
        QTest::mouseClick(w->BevelButton5, Qt::LeftButton); // "+"
        QVERIFY(!w->prgProgress->isVisible()); // the pictures page shows
        struct Painted : QObject {
            QList<std::pair<int, bool>> seen; // the pointer's shape (-1: none), the bar shown
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint) {
                    const QCursor *c = QApplication::overrideCursor();
                    seen.append({c ? int(c->shape()) : -1, static_cast<QWidget *>(o)->isVisible()});
                }
                return false;
            }
        } painted;
        w->prgProgress->installEventFilter(&painted);
        responder.pushPath(QDir(root()).filePath(QStringLiteral("pictures")));
        saveWithShortcut(w);
        w->prgProgress->removeEventFilter(&painted);
        QCOMPARE(w->clanokpath, QDir(root()).filePath(QStringLiteral("pictures")));
        QVERIFY(painted.seen.size() >= 2); // at the start and after the picture
        for (const auto &[shape, shown] : std::as_const(painted.seen)) {
            QCOMPARE(shape, int(Qt::WaitCursor));
            QVERIFY(shown);
        }
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w->prgProgress->isVisible());
    }

    // A click on the zoom column of a picture of an article that was never
    // saved tells that the article must be saved for its pictures, and opens
    // no picture editor.
    void zoomOnAnUnsavedArticle()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        responder.pushPath(src("red.png"));
        QTest::mouseClick(w->BevelButton5, Qt::LeftButton); // "+"
        QCOMPARE(w->rowCount(), 1);
        QTreeWidgetItem *row = w->ListBox1->topLevelItem(0);
        const QRect cell = w->ListBox1->visualItemRect(row);
        const int x = w->ListBox1->header()->sectionViewportPosition(3) + w->ListBox1->header()->sectionSize(3) / 2;
        QTest::mouseClick(w->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
        QCOMPARE(messages(responder), QStringList{immanwin::msg_nopicfolder()});
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<immanwin *>(top));
    }

    // A new article's keywords are an empty list: the field and the quick
    // preview show nothing, in every language.
    void newArticleHasNoKeywords()
    {
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        QCOMPARE(w->ef_keywords->text(), QString());
        shortcut(w, Qt::Key_R); // quick preview
        const QString page = w->quickPreviewPage();
        QVERIFY(readFile(page).contains("<!--keywords//--><!--keywords//-->"));
        // another language, never stored yet
        QComboBox *popup = w->st_tc_jazyk_clanku_popup;
        popup->setFocus(Qt::TabFocusReason);
        QTest::keyClick(popup, Qt::Key_Down);
        QCOMPARE(popup->currentText(), QStringLiteral("de"));
        QCOMPARE(w->ef_keywords->text(), QString());
        shortcut(w, Qt::Key_R);
        QVERIFY(readFile(page).contains("<!--keywords//--><!--keywords//-->"));
        // typed keywords show
        typeInto(w->ef_keywords, QStringLiteral("a ,b"));
        QTest::keyClick(w->ef_keywords, Qt::Key_Tab);
        shortcut(w, Qt::Key_R);
        QVERIFY(readFile(page).contains("<!--keywords//-->a, b<!--keywords//-->"));
    }

    // The quick preview reads a picture's width with the reader its name
    // gives: a name ending in ".png" (any letter case) the PNG reader, any
    // other the JPEG reader. A picture wider than 401 pixels is shown 400
    // wide; a picture the reader cannot read keeps its tags in the page.
    void quickPreviewPictureWidths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format"); // what the file really holds
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("turned");   // stored turned a quarter, to be shown upright
        QTest::addColumn<QString>("shown"); // "400", "own" or "tags"
        QTest::newRow("PNG 402 wide") << "wide.png" << QByteArray("png") << QSize(402, 10) << false << "400";
        QTest::newRow("PNG 401 wide, upper-case name")
            << "narrow.PNG" << QByteArray("png") << QSize(401, 10) << false << "own";
        QTest::newRow("JPEG 402 wide") << "wide.jpeg" << QByteArray("jpeg") << QSize(402, 10) << false << "400";
        QTest::newRow("JPEG 401 wide") << "narrow.jpg" << QByteArray("jpeg") << QSize(401, 10) << false << "own";
        QTest::newRow("GIF: the JPEG reader cannot read it")
            << "anim.gif" << QByteArray("gif") << QSize(402, 10) << false << "tags";
        QTest::newRow("PNG named .jpg") << "png.jpg" << QByteArray("png") << QSize(402, 10) << false << "tags";
        QTest::newRow("JPEG named .png") << "jpeg.png" << QByteArray("jpeg") << QSize(402, 10) << false << "tags";
        QTest::newRow("JPEG stored turned, shown 10 wide")
            << "turned.jpg" << QByteArray("jpeg") << QSize(402, 10) << true << "own";
    }
    void quickPreviewPictureWidths()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(bool, turned);
        QFETCH(QString, shown);
        Dialogs::ScriptedResponder responder;
        QTemporaryDir pics;
        const QString path = pics.filePath(name);
        if (format == "gif") { // Qt reads GIF but does not write it
            const QString geometry = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QCOMPARE(QProcess::execute(QStringLiteral("convert"),
                                       {QStringLiteral("-size"), geometry, QStringLiteral("xc:darkgreen"), path}),
                     0);
        } else {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QImageWriter writer(path, format);
            if (turned)
                writer.setTransformation(QImageIOHandler::TransformationRotate90);
            QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        }

        ExampleWindow *w = newWindow();
        QVERIFY(dropFiles(w->ListBox1->viewport(), {path}));
        QCOMPARE(w->rowCount(), 1);
        QTest::mouseClick(w->RadioButtonKodText[1], Qt::LeftButton); // the code view
        typeIntoBody(w, QStringLiteral("<PIC1> <PIC1_P>"));
        shortcut(w, Qt::Key_R); // Quick Preview
        const QString page = QString::fromUtf8(readFile(w->quickPreviewPage()));
        const QString url = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
        if (shown == QLatin1String("tags")) {
            QVERIFY2(page.contains(QStringLiteral("<PIC1> <PIC1_P>")), qPrintable(page));
            QVERIFY(!page.contains(url));
        } else {
            const QString img =
                shown == QLatin1String("400") ? QStringLiteral("<img width='400' src='") : QStringLiteral("<img src='");
            QVERIFY2(page.contains(QStringLiteral("<div align='center'>") + img + url
                                   + QStringLiteral("' border='0' alt='picture' /></div> ") + img + url
                                   + QStringLiteral("' alt='picture' class='plain' />")),
                     qPrintable(page));
        }
        QVERIFY(responder.shown.isEmpty());
    }

    // The text view shows a paragraph in the same size before and after a
    // round trip through the code view.
    void textViewKeepsItsSizeThroughTheCodeView_data()
    {
        QTest::addColumn<bool>("siteLanguages");
        QTest::newRow("site languages known") << true;
        QTest::newRow("first run, no site languages yet") << false;
    }
    void textViewKeepsItsSizeThroughTheCodeView()
    {
        QFETCH(bool, siteLanguages);
        if (!siteLanguages)
            m_app->xs_weblangs.clear();
        Dialogs::ScriptedResponder responder;
        ExampleWindow *w = newWindow();
        QVERIFY(w->RadioButtonKodText[0]->isChecked());
        typeIntoBody(w, QStringLiteral("A paragraph of text"));
        auto shownSize = [w] {
            const QTextBlock block = w->EditField2->document()->firstBlock();
            QTextCursor c(block);
            c.setPosition(block.position() + 3);
            return QFontInfo(c.charFormat().font()).pixelSize();
        };
        auto lineHeight = [w] { return w->EditField2->document()->firstBlock().layout()->lineAt(0).height(); };
        const int before = shownSize();
        const qreal beforeLine = lineHeight();
        QTest::mouseClick(w->RadioButtonKodText[1], Qt::LeftButton);
        QVERIFY(w->RadioButtonKodText[1]->isChecked());
        QCOMPARE(w->EditField2->Text(), QStringLiteral("<p>A paragraph of text</p>"));
        QTest::mouseClick(w->RadioButtonKodText[0], Qt::LeftButton);
        QVERIFY(w->RadioButtonKodText[0]->isChecked());
        QCOMPARE(w->EditField2->Text(), QStringLiteral("A paragraph of text"));
        QCOMPARE(shownSize(), before);
        QCOMPARE(lineHeight(), beforeLine);
        // text typed after the round trip has that size too
        typeIntoBody(w, QStringLiteral(" more"));
        QTextCursor c(w->EditField2->document());
        c.movePosition(QTextCursor::End);
        QCOMPARE(QFontInfo(c.charFormat().font()).pixelSize(), before);
    }
};

QTEST_MAIN(TestEditorUserRoad)
#include "tst_editoruserroad.moc"
