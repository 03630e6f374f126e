/*
 * Drives the article editor window through Qt Test: its form layout and resizing, where it opens,
 * the splitter, the per-language article fields, the date row, code and text modes, undo, closing
 * prompts, the lead and link dialogs, picture and attachment handling, and RTF import and export.
 * One App, a fixed screen and a fixed clock are set up once for the whole run, and init resets the
 * App settings before every test function so each starts from the same defaults. Windows are
 * created only through open(), which records them so cleanup can close them and delete any dialog
 * left open. Dialog answers are scripted with Dialogs::ScriptedResponder, so no test waits on a
 * person.
 */
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "dropfiles.h"
#include "ExampleWindow.h"
#include "closeeditors.h"
#include "formcontrols.h"
#include "htmlviewer.h"
#include "immanwin.h"
#include "linkvars.h"
#include "menu.h"
#include "modulf.h"
#include "pictures.h"
#include "sah_editfield.h"
#include "screenmetrics.h"
#include "utextwin.h"

#include "zipitem.h"
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// Screen of 1440 x 900 whose usable area starts 22 pixels down and is 878 high, so the expected
// window positions below do not depend on the machine running the tests.
class FixedScreen : public ScreenMetrics
{
public:
    QRect avail{0, 22, 1440, 878};
    QRect full{0, 0, 1440, 900};
    QRect availableGeometry() const override { return avail; }
    QRect screenGeometry() const override { return full; }
};

} // namespace

// Test object: each private slot is one Qt Test function, run in declaration order between init
// and cleanup; a slot with a _data twin runs once per row of its table.
class TestEditorWindow : public QObject
{
    Q_OBJECT

    App *app = nullptr;
    // Installed as the ScreenMetrics in initTestCase and removed again in cleanupTestCase, so it
    // must outlive every window opened in between.
    FixedScreen screen;
    // Temporary folder for the whole run, used as the app folder and for every fixture file; files
    // written into it stay until the test object goes, so a later test can find a file an earlier
    // one wrote.
    QTemporaryDir dir;
    // Guarded pointers, so a window that deletes itself on close becomes null in this list instead
    // of a dangling pointer when cleanup passes the list to closeEditors.
    QList<QPointer<ExampleWindow>> windows;

    // Every test creates its windows here, so that cleanup can reach each one.
    ExampleWindow *open()
    {
        auto *w = new ExampleWindow;
        windows.append(w);
        return w;
    }

    // Text of the line edit with the given object name in the window; the date row test joins six
    // of these into one string.
    static QString field(ExampleWindow *w, const char *name) { return w->findChild<QLineEdit *>(name)->text(); }

private slots:
    // Runs once before all tests: creates the single App, points the app folder at the temporary
    // folder, creates its resources/preview/source subfolder, installs the fixed screen and loads
    // the syntax definition.
    void initTestCase()
    {
        app = new App;
        Platform::setAppFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
        ScreenMetrics::install(&screen);
        ModulF::loadSyntaxDefinition();
        // Every "now" the window reads is 7 March 2009, 09:05:00; the expected "2009-03-07
        // 09:05:00" strings in the language and date tests come from this.
        ExampleWindow::clock() = [] { return QDateTime(QDate(2009, 3, 7), QTime(9, 5, 0)); };
    }

    // Runs before each test function and each data row, undoing whatever a previous test set on
    // the shared App.
    void init()
    {
        // Three languages with "en" selected, so a new window starts on index 1 of the language
        // popup.
        app->xs_weblangs = QStringList{QStringLiteral("sk"), QStringLiteral("en"), QStringLiteral("de")};
        app->xs_sellang = QStringLiteral("en");
        app->xs_displayhtml = false;
        // Zero size and corner mean nothing was remembered; the placement test sets these per row.
        app->xs_defwinwidth = app->xs_defwinheight = app->xs_defwinleft = app->xs_defwintop = 0;
        app->xs_defspliter1 = app->xs_defspliter2 = app->xs_defspliter3 = app->xs_defspliter4 = 0;
        // Attachment limit in KB; the attachments test expects the total label to end in "/100KB".
        app->xs_priloha_kb = 100;
        app->rubriky.clear();
        app->vornapformaty.clear();
        app->xs_obmedzitrubriky = false;
    }

    // Runs after each test: closes every window still open and deletes the lead and link dialogs
    // if one is left, so the next test finds neither.
    void cleanup()
    {
        closeEditors(windows);
        if (linkvars::existing())
            delete linkvars::existing();
        if (utextwin::existing())
            delete utextwin::existing();
    }

    // The screen pointer is removed before the App is deleted, as the FixedScreen member goes with
    // this object.
    void cleanupTestCase()
    {
        ScreenMetrics::install(nullptr);
        delete app;
    }

    // ------------------------------------------------------------ the form

    void form()
    {
        // One control of the form: its geometry as designed at 800 x 580 and after the form is set
        // to 1000 x 680.
        struct Case {
            const char *name;
            QRect designed, wider; // wider: after the form grew by 200 x 100
        };
        // The table shows the anchoring: controls tied to the right move 200 to the right, those
        // stretched across grow 200 wider, those tied to the bottom grow 100 higher, and
        // BevelButton12 and set_nazov keep their place and size.
        const Case cases[] = {
            {"Rectangle3", {270, 5, 529, 272}, {270, 5, 729, 272}},
            {"EditField2", {276, 61, 517, 208}, {276, 61, 717, 208}},
            {"BevelButton10", {607, 35, 50, 22}, {807, 35, 50, 22}},
            {"BevelButton12", {407, 35, 30, 22}, {407, 35, 30, 22}},
            {"st_tc_jazyk_clanku_popup", {720, 6, 70, 20}, {920, 6, 70, 20}},
            {"xystf", {532, 35, 63, 20}, {732, 35, 63, 20}},
            {"Rectangle1", {1, 194, 265, 380}, {1, 194, 265, 480}},
            {"ListBox1", {8, 300, 250, 262}, {8, 300, 250, 362}},
            {"lstArchive", {8, 291, 250, 271}, {8, 291, 250, 371}},
            {"set_nazov", {8, 49, 250, 22}, {8, 49, 250, 22}},
            {"Separator1", {502, 282, 64, 4}, {502, 282, 264, 4}},
            {"Rectangle10", {270, 291, 529, 24}, {270, 291, 729, 24}},
            {"HTMLViewer1", {270, 315, 529, 259}, {270, 315, 729, 359}},
        };
        // Checks the geometry before resizing first, so a wrong second result cannot come from a
        // wrong start.
        ExampleWindow *w = open();
        for (const Case &c : cases)
            QVERIFY2(w->findChild<QWidget *>(QLatin1String(c.name))->geometry() == c.designed, c.name);
        // 1000 x 680 is the designed 800 x 580 plus 200 x 100.
        w->setFormSize(QSize(1000, 680));
        QCOMPARE(w->formSize(), QSize(1000, 680));
        for (const Case &c : cases)
            QVERIFY2(w->findChild<QWidget *>(QLatin1String(c.name))->geometry() == c.wider, c.name);
    }

    // Every named control of the form must exist, and a few of their properties after opening are
    // checked.
    void everyControlByName()
    {
        ExampleWindow *w = open();
        const char *names[] = {"Rectangle3",
                               "PagePanel1",
                               "BevelButton10",
                               "BevelButton12",
                               "BevelButton4",
                               "BevelButton3",
                               "BevelButton2",
                               "BevelButton1",
                               "RadioButtonKodText",
                               "EditField2",
                               "Rectangle5",
                               "st_tc_text_clanku",
                               "Canvas2",
                               "st_tc_jazyk_clanku_popup",
                               "st_tc_jazyk_clanku",
                               "xystf",
                               "Timer1",
                               "Rectangle1",
                               "pp_picfiles",
                               "Placard1",
                               "BevelButton5",
                               "BevelButton6",
                               "ListBox1",
                               "ImageWell1",
                               "BevelButton8",
                               "BevelButton9",
                               "st_oc_uvodny_obr",
                               "Placard2",
                               "BevelButton11",
                               "BevelButton7",
                               "lstArchive",
                               "prgProgress",
                               "attachtotalsize",
                               "Rectangle2",
                               "st_oc_obrazky_k_clanku",
                               "Canvas4",
                               "files_icon_canvas",
                               "Rectangle10",
                               "Rectangle11",
                               "Canvas1",
                               "st_rnc_rychly_nahlad_clanku",
                               "Rectangle12",
                               "Rectangle13",
                               "st_nc_nastavenia_clanku",
                               "Canvas6",
                               "set_nazov",
                               "st_nc_nazov_clanku",
                               "set_rubrika",
                               "set_podrubrika",
                               "StaticText12",
                               "PopupArrow1",
                               "st_nc_keywords",
                               "st_nc_podrubrika",
                               "set_t_den",
                               "st_nc_datum_aktivacie",
                               "StaticText16",
                               "set_t_mesiac",
                               "StaticText17",
                               "set_t_rok",
                               "set_t_hod",
                               "StaticText18",
                               "set_t_min",
                               "StaticText19",
                               "set_t_sec",
                               "st_nc_rubrika",
                               "st_nc_datum_deaktivacie",
                               "ContextualMenu1",
                               "ef_keywords",
                               "Separator1",
                               "HTMLViewer1"};
        // QVERIFY2 prints the missing name when a lookup fails.
        for (const char *n : names)
            QVERIFY2(w->findChild<QObject *>(QLatin1String(n)), n);
        // The code/text pair of radio buttons shares one object name, so both are found by it.
        QCOMPARE(w->findChildren<QRadioButton *>(QStringLiteral("RadioButtonKodText")).size(), 2);
        QCOMPARE(w->findChild<QTimer *>(QStringLiteral("Timer1"))->interval(), 2000);
        QCOMPARE(w->minimumSizeHint().width() >= 800 || w->centralWidget()->minimumWidth() == 800, true);
        // 800 x 580 is the smallest form, the same size the placement rows fall back to.
        QCOMPARE(w->centralWidget()->minimumSize(), QSize(800, 580));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("st_oc_uvodny_obr"))->text(), QStringLiteral("Intro\npicture"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("st_nc_datum_deaktivacie"))->text(),
                 QStringLiteral("Deaktivation date"));
        // With a new, empty article the first formatting button starts disabled while
        // BevelButton10 starts enabled.
        QVERIFY(!w->BevelButton1->isEnabled());
        QVERIFY(w->BevelButton10->isEnabled());
        // the date fields filled at the opening mark the new article modified
        QCOMPARE(w->windowTitle(), QStringLiteral(" *"));
        QVERIFY(w->p_zmenene);
        // Either the window is not shown at all or the attachment list stays hidden while the
        // pictures page is the current one.
        QVERIFY(!w->lstArchive->isVisible() || !w->isVisible());
    }

    // ------------------------------------------------------- opening

    void placement_data()
    {
        // Each row sets the remembered width, height, left and top; the expected rectangle packs
        // the form size and the window's top-left corner.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<QRect>("expected"); // form size and window corner
        // Width 700 and 701 give the minimum 800, 901 is kept, and a width as large as the
        // screen's 1440 falls back to 800.
        QTest::newRow("700 wide stays") << 700 << 0 << 10 << 42 << QRect(10, 42, 800, 580);
        QTest::newRow("701 wide, not below the minimum") << 701 << 0 << 10 << 42 << QRect(10, 42, 800, 580);
        QTest::newRow("901 wide") << 901 << 0 << 10 << 42 << QRect(10, 42, 901, 580);
        QTest::newRow("as wide as the screen") << 1440 << 0 << 10 << 42 << QRect(10, 42, 800, 580);
        QTest::newRow("500 high stays") << 0 << 500 << 10 << 42 << QRect(10, 42, 800, 580);
        QTest::newRow("601 high") << 0 << 601 << 10 << 42 << QRect(10, 42, 800, 601);
        // A left below 10 or a top below 42 is treated as not remembered: the window is centred, x
        // = (1440 - 800) / 2 = 320 and y = (878 - 580) / 2 = 149.
        QTest::newRow("left 9 centred") << 0 << 0 << 9 << 42 << QRect(320, 42, 800, 580);
        QTest::newRow("top 41 centred") << 0 << 0 << 10 << 41 << QRect(10, 149, 800, 580);
        // Left 641 would put the 800-wide window one pixel past the 1440 screen, so it is centred;
        // left 640 ends exactly at the edge and is kept.
        QTest::newRow("left 641 centred") << 0 << 0 << 641 << 42 << QRect(320, 42, 800, 580);
        QTest::newRow("left 640") << 0 << 0 << 640 << 42 << QRect(640, 42, 800, 580);
    }

    // Reads the placement settings as they stand when the window is built, so they are set before
    // open().
    void placement()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(QRect, expected);
        app->xs_defwinwidth = width;
        app->xs_defwinheight = height;
        app->xs_defwinleft = left;
        app->xs_defwintop = top;
        ExampleWindow *w = open();
        QCOMPARE(w->formSize(), expected.size());
        QCOMPARE(w->pos(), expected.topLeft());
    }

    // A second window never opens exactly on top of an editor window: it
    // steps down and to the right, and so does a third.
    void windowsCascade_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("remembered place") << 10 << 42;
        QTest::newRow("centred") << 0 << 0;
    }
    // The cascade is checked on shown windows, since the position is decided when a window
    // appears.
    void windowsCascade()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        app->xs_defwinleft = left;
        app->xs_defwintop = top;
        // Each new window is expected one cascade step lower and one step further right than the
        // previous one.
        const QPoint step(ExampleWindow::cascadeStep, ExampleWindow::cascadeStep);
        QList<ExampleWindow *> shown;
        for (int i = 0; i < 3; ++i) {
            ExampleWindow *w = open();
            // Cleared before show so the window is not handled as still starting; the cascade is
            // expected only once this is false.
            w->startujem = false;
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            if (!shown.isEmpty())
                QCOMPARE(w->pos(), shown.last()->pos() + step);
            shown.append(w);
        }
        // a window opened where none stands keeps the remembered place
        for (ExampleWindow *w : std::as_const(shown)) {
            // Marked unchanged so closing raises no save prompt.
            w->p_zmenene = false;
            w->close();
        }
        app->xs_defwinleft = 10;
        app->xs_defwintop = 42;
        // With all three closed, nothing stands at 10, 42 and the new window keeps that remembered
        // corner.
        QCOMPARE(open()->pos(), QPoint(10, 42));
    }

    // Four stored splitter values; only when the first is above 100, the second above 120 and the
    // third above 100 are they applied, each "100" or "120" row being one step short of that.
    void paneValues_data()
    {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<bool>("applied");
        QTest::newRow("101 121 101") << QList<int>{101, 121, 101, 111} << true;
        QTest::newRow("100 121 101") << QList<int>{100, 121, 101, 111} << false;
        QTest::newRow("101 120 101") << QList<int>{101, 120, 101, 111} << false;
        QTest::newRow("101 121 100") << QList<int>{101, 121, 100, 111} << false;
        QTest::newRow("never stored") << QList<int>{0, 0, 0, 0} << false;
    }

    void paneValues()
    {
        QFETCH(QList<int>, stored);
        QFETCH(bool, applied);
        app->xs_defspliter1 = stored[0];
        app->xs_defspliter2 = stored[1];
        app->xs_defspliter3 = stored[2];
        app->xs_defspliter4 = stored[3];
        // The splitter values are read when the window is built.
        ExampleWindow *w = open();
        if (applied) {
            // Applied values: the top block is 101 high, the preview band starts at 121 and the
            // preview below it is 529 x 77 from y 145; the edit field loses the 171 pixels the top
            // block shrank by (272 - 101).
            QCOMPARE(w->Rectangle3->height(), 101);
            QCOMPARE(w->Rectangle10->y(), 121);
            QCOMPARE(w->HTMLViewer1->geometry(), QRect(270, 145, 529, 77));
            QCOMPARE(w->Separator1->y(), 111);
            QCOMPARE(w->EditField2->height(), 208 - 171);
        } else {
            // Not applied: the designed height 272 and band top 291 stay.
            QCOMPARE(w->Rectangle3->height(), 272);
            QCOMPARE(w->Rectangle10->y(), 291);
        }
    }

    // The splitter band between the top block and the preview is tested first through
    // Event_MouseDown and then with real mouse events.
    void splitterDrag()
    {
        ExampleWindow *w = open();
        // the band: Y 278 to 289
        for (int y : {277, 290})
            QVERIFY(!w->Event_MouseDown(400, y));
        // The band covers Y 278 to 289 inclusive and X up to 798; 277, 290 and X 799 fall outside.
        QVERIFY(w->Event_MouseDown(400, 278));
        QVERIFY(w->Event_MouseDown(798, 289));
        QVERIFY(!w->Event_MouseDown(799, 284));
        // a real press and drag
        w->show();
        // Pressing at Y 284 and moving to Y 200 moves everything by -84: top block 272 - 84 = 188,
        // band 291 - 84 = 207, preview from 315 - 84 = 231 and 259 + 84 = 343 high, separator 282
        // - 84 = 198.
        QTest::mousePress(w->centralWidget(), Qt::LeftButton, {}, QPoint(400, 284));
        QMouseEvent move(QEvent::MouseMove, QPointF(400, 200), w->centralWidget()->mapToGlobal(QPointF(400, 200)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->centralWidget(), &move);
        QCOMPARE(w->Rectangle3->height(), 188);
        QCOMPARE(w->Rectangle10->y(), 207);
        QCOMPARE(w->HTMLViewer1->geometry(), QRect(270, 231, 529, 343));
        QCOMPARE(w->Separator1->y(), 198);
        QCOMPARE(w->EditField2->height(), 208 - 84);
        // The drag writes the new pane values straight into the App settings, in the order read
        // back by paneValues.
        QCOMPARE((QList<int>{app->xs_defspliter1, app->xs_defspliter2, app->xs_defspliter3, app->xs_defspliter4}),
                 (QList<int>{188, 207, 367, 198}));
        // A move to Y 80 shrinks the top block to 68; a further move to 60 leaves the stored
        // values at 90, 87, 487 and 78.
        w->Event_MouseDrag(400, 80);
        QCOMPARE(w->Rectangle3->height(), 68);
        w->Event_MouseDrag(400, 60);
        QCOMPARE((QList<int>{app->xs_defspliter1, app->xs_defspliter2, app->xs_defspliter3, app->xs_defspliter4}),
                 (QList<int>{90, 87, 487, 78}));
        // Moving back down to Y 300 after that leaves the top block at 90.
        w->Event_MouseDrag(400, 300);
        QCOMPARE(w->Rectangle3->height(), 90);
        // the preview block stops at 70
        ExampleWindow *v = open();
        QVERIFY(v->Event_MouseDown(400, 284));
        v->Event_MouseDrag(400, 560);
        v->Event_MouseDrag(400, 570);
        QCOMPARE(v->HTMLViewer1->height(), 46);
        QVERIFY(v->spltt_stopper);
    }

    // Per-language article state of a new window and what a switch between languages stores and
    // loads.
    void languages()
    {
        ExampleWindow *w = open();
        auto *popup = w->findChild<QComboBox *>(QStringLiteral("st_tc_jazyk_clanku_popup"));
        // Three languages from init, "en" selected at index 1, and one empty keyword string per
        // language.
        QCOMPARE(popup->count(), 3);
        QCOMPARE(popup->currentIndex(), 1);
        QCOMPARE(w->avar_artlang, 1);
        QCOMPARE(w->avar_keywords, (QStringList{QString(), QString(), QString()}));
        // The activation date comes from the fixed clock.
        QCOMPARE(w->avar_aktivacia, QStringLiteral("2009-03-07 09:05:00"));
        // The window takes the App's current window number as its own.
        QCOMPARE(w->cislomojhookna, app->oknono);
        // a new window is a changed article (its date fields were filled)
        QVERIFY(w->p_zmenene);
        QVERIFY(w->windowTitle().endsWith(QLatin1String(" *")));

        // A -> B -> A keeps what was typed, also in the body
        w->set_nazov->setText(QStringLiteral("Title en"));
        // Section and subsection are joined with "--" when stored, so "a--b" plus "c" is stored as
        // "a--b--c".
        w->set_rubrika->setText(QStringLiteral("a--b"));
        w->set_podrubrika->setText(QStringLiteral("c"));
        w->set_t_den->setText(QStringLiteral("7"));
        w->EditField2->setFocus();
        QTest::keyClicks(w->EditField2, QStringLiteral("body"));
        // Blanks and empty items in the keywords are dropped when stored, so "x ,, y" becomes "x,
        // y".
        w->ef_keywords->setText(QStringLiteral("x ,, y"));
        QVERIFY(w->p_zmenene);
        // Switching to index 2 stores the fields under language 1 and loads language 2, which is
        // empty.
        popup->setCurrentIndex(2);
        QCOMPARE(w->avar_titulka.at(1), QStringLiteral("Title en"));
        QCOMPARE(w->avar_rubrika.at(1), QStringLiteral("a--b--c"));
        QCOMPARE(w->avar_keywords.at(1), QStringLiteral("x, y"));
        QVERIFY(w->avar_maintext.at(1).contains(QLatin1String("body")));
        QCOMPARE(w->set_nazov->text(), QString());
        QCOMPARE(w->EditField2->toPlainText(), QString());
        // the load stored nothing under the language left
        QCOMPARE(w->avar_titulka.at(2), QString());
        // The date is stored as typed, the day "7" keeping its single digit, and is shown again
        // with two digits as "07".
        QCOMPARE(w->avar_aktivacia, QStringLiteral("2009-03-7 09:05:00"));
        QCOMPARE(w->set_t_den->text(), QStringLiteral("07"));
        // Back on language 1, the stored "a--b--c" splits at the first "--": section "a" and
        // subsection "b", the "c" not coming back into either field.
        popup->setCurrentIndex(1);
        QCOMPARE(w->set_nazov->text(), QStringLiteral("Title en"));
        QCOMPARE(w->set_rubrika->text(), QStringLiteral("a"));
        QCOMPARE(w->set_podrubrika->text(), QStringLiteral("b"));
        QCOMPARE(w->EditField2->toPlainText(), QStringLiteral("body"));
        // One undo snapshot at this point, and the window title takes the loaded title.
        QCOMPARE(w->ur_historia.size(), 1);
        QVERIFY(w->windowTitle().startsWith(QLatin1String("Title en")));
    }

    // A language switch counts as a change of the article even when nothing was typed.
    void switchMarksModified()
    {
        ExampleWindow *w = open();
        w->avar_titulka[0] = QStringLiteral("T0");
        // The activation date in single digits; after the switch it is stored as "2008-03-05
        // 09:05:00".
        w->showDate(QStringLiteral("2008-3-5 9:5:0"));
        w->setWindowTitle(QString());
        w->p_zmenene = false;
        w->st_tc_jazyk_clanku_popup->setCurrentIndex(0);
        // loading the language's texts is a change of the article
        QVERIFY(w->p_zmenene);
        QCOMPARE(w->windowTitle(), QStringLiteral("T0 *"));
        QCOMPARE(w->avar_aktivacia, QStringLiteral("2008-03-05 09:05:00"));
        // loading language 0 stored nothing under language 1
        QCOMPARE(w->avar_titulka.at(1), QString());
        QCOMPARE(w->avar_titulka.at(0), QStringLiteral("T0"));
        // without languages every store stores nothing
        app->xs_weblangs.clear();
        ExampleWindow *bare = open();
        QCOMPARE(bare->avar_artlang, 0);
        QVERIFY(bare->avar_keywords.isEmpty());
        bare->ef_keywords->setText(QStringLiteral("a"));
        bare->daj_keywords();
        bare->ulozartinfo(true);
        QVERIFY(bare->avar_titulka.isEmpty());
    }

    // Dates as stored and the row of six fields each is shown in, day first.
    void dateRow_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("row");
        // Day, month, hour, minute and second are padded to two digits, the year is left as it is.
        QTest::newRow("single digits") << "2009-3-7 9:5:0"
                                       << "07.03.2009 09:05:00";
        QTest::newRow("no time") << "2008-03-05"
                                 << "05.03.2008 00:00:00";
        // An empty date gives zeros, the year as a single "0".
        QTest::newRow("empty") << ""
                               << "00.00.0 00:00:00";
        // Out-of-range parts such as month 13 and hour 99 are shown unchanged, not corrected.
        QTest::newRow("out of range kept") << "2008-13-00 99:5:0"
                                           << "00.13.2008 99:05:00";
    }

    void dateRow()
    {
        QFETCH(QString, stored);
        QFETCH(QString, row);
        ExampleWindow *w = open();
        w->showDate(stored);
        // Joins the six date fields with dots and colons so one comparison covers the whole row.
        const QString shown = field(w, "set_t_den") + u'.' + field(w, "set_t_mesiac") + u'.' + field(w, "set_t_rok")
                              + u' ' + field(w, "set_t_hod") + u':' + field(w, "set_t_min") + u':'
                              + field(w, "set_t_sec");
        QCOMPARE(shown, row);
    }

    // The two date labels choose which date the row shows; the one in black is the date shown.
    void dateLabels()
    {
        ExampleWindow *w = open();
        w->avar_deaktivacia = QStringLiteral("2008-12-31 23:59:59");
        w->showDate(QStringLiteral("2008-03-07 09:05:00"));
        w->p_zmenene = false;
        // A click on the deactivation label first stores the shown activation date and then shows
        // the deactivation date.
        QTest::mouseClick(w->st_nc_datum_deaktivacie, Qt::LeftButton);
        QCOMPARE(w->avar_aktivacia, QStringLiteral("2008-03-07 09:05:00"));
        QCOMPARE(w->rowDate(), QStringLiteral("2008-12-31 23:59:59"));
        QVERIFY(w->datumDeaktivacieshow);
        QCOMPARE(w->st_nc_datum_deaktivacie->palette().color(QPalette::WindowText), QColor(Qt::black));
        // a click on the black label changes nothing
        QTest::mouseClick(w->st_nc_datum_deaktivacie, Qt::LeftButton);
        QVERIFY(w->datumDeaktivacieshow);
        // The "dneska" action writes the clock's time into the date being shown, here the
        // deactivation date, and leaves the activation date as it was.
        w->datum_ContextualMenuAction(QStringLiteral("dneska"));
        QCOMPARE(w->avar_deaktivacia, QStringLiteral("2009-03-07 09:05:00"));
        QCOMPARE(w->avar_aktivacia, QStringLiteral("2008-03-07 09:05:00"));
        // Back to the activation date, which the row shows again.
        QTest::mouseClick(w->st_nc_datum_aktivacie, Qt::LeftButton);
        QCOMPARE(w->rowDate(), QStringLiteral("2008-03-07 09:05:00"));
        QVERIFY(!w->datumDeaktivacieshow);
        // leaving a field writes it with two digits; the year stays as typed
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->set_t_min->setFocus();
        w->set_t_min->clear();
        w->set_t_rok->setFocus();
        // An emptied minute field becomes "00" when focus leaves it.
        QCOMPARE(w->set_t_min->text(), QStringLiteral("00"));
        w->set_t_rok->setText(QStringLiteral("8"));
        w->set_t_den->setFocus();
        // The year is not padded: "8" stays "8".
        QCOMPARE(w->set_t_rok->text(), QStringLiteral("8"));
        // digits only
        w->set_t_hod->clear();
        QTest::keyClicks(w->set_t_hod, QStringLiteral("-a1x2"));
        // Only digits are accepted in a date field, so of "-a1x2" just "12" remains.
        QCOMPARE(w->set_t_hod->text(), QStringLiteral("12"));
    }

    // Section list, Return in the title field, storage of keywords on focus loss and drops on the
    // title.
    void settingsFields()
    {
        // Stored sections: one with an empty subsection, one with a two-part subsection and one
        // with no "--" at all.
        app->rubriky =
            QStringList{QStringLiteral("Kultura--"), QStringLiteral("Sport--Football--Local"), QStringLiteral("Sport")};
        ExampleWindow *w = open();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Fills the section popup; each action's data is the text shown for it.
        w->PopupArrow1_MouseDown();
        QStringList items;
        for (QAction *a : w->ContextualMenu1->actions())
            items.append(a->data().toString());
        w->ContextualMenu1->close();
        // Each entry is split at its first "--" into section and subsection, joined by " -> ";
        // "Sport" with no "--" is shown as is.
        QCOMPARE(items, (QStringList{QStringLiteral("Kultura -> "), QStringLiteral("Sport -> Football--Local"),
                                     QStringLiteral("Sport")}));
        // Choosing an entry splits it back into the two fields and stores the joined form under
        // the current language.
        w->ContextualMenu1_Action(items.at(1));
        QCOMPARE(w->set_rubrika->text(), QStringLiteral("Sport"));
        QCOMPARE(w->set_podrubrika->text(), QStringLiteral("Football--Local"));
        QCOMPARE(w->avar_rubrika.at(1), QStringLiteral("Sport--Football--Local"));
        QCOMPARE(app->rubriky.size(), 3);
        // Choosing "Sport" adds "Sport--" to the list, taking it to 4 entries.
        w->ContextualMenu1_Action(items.at(2));
        QCOMPARE(app->rubriky.last(), QStringLiteral("Sport--"));
        // Neither call adds an entry: one differs from "Kultura--" only in case, the other holds
        // only blanks around "--".
        ExampleWindow::learnColumn(QStringLiteral("kultura--"));
        ExampleWindow::learnColumn(QStringLiteral(" -- "));
        QCOMPARE(app->rubriky.size(), 4);
        // Return stores and keeps the key; the window title carries the mark
        w->set_nazov->setFocus();
        w->set_nazov->setText(QStringLiteral("Hello"));
        // Return in the title field stores the title and the window title shows it with the
        // unsaved mark.
        QTest::keyClick(w->set_nazov, Qt::Key_Return);
        QCOMPARE(w->avar_titulka.at(1), QStringLiteral("Hello"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Hello *"));
        QTest::keyClick(w->set_nazov, Qt::Key_Enter, Qt::KeypadModifier);
        // every loss of focus stores the keywords, also to a popup
        w->ef_keywords->setFocus();
        w->ef_keywords->setText(QStringLiteral("a , ,b"));
        // A focus loss to a popup also stores the keywords, normalised to "a, b" while the field
        // itself keeps the typed "a , ,b".
        QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(w->ef_keywords, &popupOut);
        QCOMPARE(w->avar_keywords.at(1), QStringLiteral("a, b"));
        w->set_nazov->setFocus();
        QCOMPARE(w->avar_keywords.at(1), QStringLiteral("a, b"));
        QCOMPARE(w->ef_keywords->text(), QStringLiteral("a , ,b"));
        // no file drops as text
        QVERIFY(!w->set_nazov->acceptDrops());
    }

    // With restricted sections, section and subsection can only be chosen from the list, while the
    // title stays editable.
    void readOnlyColumns()
    {
        app->xs_obmedzitrubriky = true;
        ExampleWindow *w = open();
        QVERIFY(w->set_rubrika->isReadOnly());
        QVERIFY(w->set_podrubrika->isReadOnly());
        QVERIFY(!w->set_nazov->isReadOnly());
    }

    // ------------------------------------------------------------ modes

    void modes()
    {
        // With xs_displayhtml set a new window opens in code mode.
        app->xs_displayhtml = true;
        ExampleWindow *w = open();
        QVERIFY(w->codeMode());
        // The title and flag are cleared first, so the later p_zmenene check shows only what the
        // typing did.
        w->setWindowTitle(QString()); // the opening marked the new window
        w->p_zmenene = false;
        QCOMPARE(w->EditField2->currentCharFormat().fontPointSize(), 10.0);
        // Typing in code mode goes straight into clanok_kod and starts the 200 ms key timer that
        // drives the colouring.
        QTest::keyClicks(w->EditField2, QStringLiteral("<strong>x</strong>"));
        QCOMPARE(w->EditField2->clanok_kod, QStringLiteral("<strong>x</strong>"));
        QVERIFY(w->p_zmenene);
        QCOMPARE(w->EditField2->keyListener()->interval(), 200);
        QVERIFY(w->EditField2->keyListener()->isActive());
        // to text mode: the colouring stops and never reaches the styled text
        QTest::mouseClick(w->RadioButtonKodText[0], Qt::LeftButton);
        QVERIFY(w->textMode());
        QVERIFY(!w->EditField2->keyListener()->isActive());
        QVERIFY(!w->EditField2->isColouring());
        QCOMPARE(w->EditField2->toPlainText(), QStringLiteral("x"));
        // choosing the member already on converts nothing
        QTest::keyClicks(w->EditField2, QStringLiteral("yz"));
        w->RadioButtonKodText[0]->setChecked(true);
        QTest::mouseClick(w->RadioButtonKodText[0], Qt::LeftButton);
        QCOMPARE(w->EditField2->toPlainText().size(), 3);
        // formatting in text mode marks the article
        w->setWindowTitle(QStringLiteral("t"));
        w->p_zmenene = false;
        // Italic on a selection in text mode also marks the article changed.
        w->EditField2->selectAll();
        w->EditField2->urobItalic();
        QVERIFY(w->p_zmenene);
    }

    // Text, selection start and length, the command run on it and the HTML expected in code mode.
    void codeInsertions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        // A tag pair wraps the selection; with only a caret an empty pair is inserted at the
        // caret.
        QTest::newRow("bold middle") << "abc" << 1 << 1 << "bold"
                                     << "a<strong>b</strong>c";
        QTest::newRow("italic") << "abc" << 1 << 1 << "italic"
                                << "a<em>b</em>c";
        QTest::newRow("caret at 0") << "abc" << 0 << 0 << "bold"
                                    << "<strong></strong>abc";
        QTest::newRow("all") << "abc" << 0 << 3 << "bold"
                             << "<strong>abc</strong>";
        QTest::newRow("end") << "abc" << 3 << 0 << "italic"
                             << "abc<em></em>";
        // The colour comes from the scripted colour dialog, 16, 8, 0, written as "#100800".
        QTest::newRow("colour") << "abc" << 1 << 1 << "colour"
                                << "a<font color=\"#100800\">b</font>c";
        // "p" plus a number picks that row of the paragraph menu: row 0 a plain paragraph, row 1 a
        // left-aligned one, row 4 the first custom format.
        QTest::newRow("paragraph default") << "abc" << 0 << 3 << "p0"
                                           << "<p>abc</p>";
        QTest::newRow("paragraph left") << "abc" << 0 << 3 << "p1"
                                        << "<p class=\"p_align_left\">abc</p>";
        QTest::newRow("custom format") << "abc" << 0 << 3 << "p4"
                                       << "<p class=\"vornapformat_news\">abc</p>";
        // The typed address holds a quote and a carriage return, expected in the link as %22 and
        // %0D.
        QTest::newRow("link") << "see here" << 4 << 4 << "link"
                              << "see <a href=\"a%22b%0D\" target=\"_new\">here</a>";
    }

    void codeInsertions()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        app->xs_displayhtml = true;
        app->vornapformaty = QStringList{QStringLiteral("news")};
        ExampleWindow *w = open();
        // The responder answers the colour dialog for the colour row; the other rows never ask for
        // it.
        Dialogs::ScriptedResponder responder;
        Dialogs::Response colour;
        colour.colour = QColor(16, 8, 0);
        responder.push(colour);
        w->EditField2->setText(text);
        QTextCursor c = w->EditField2->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        w->EditField2->setTextCursor(c);
        // Counts textChanged, as each command is expected to change the text exactly once.
        int changes = 0;
        connect(w->EditField2, &QTextEdit::textChanged, this, [&changes] { ++changes; });
        // Bold goes through the menu dispatch, which needs this window to be the active one.
        if (command == QLatin1String("bold")) {
            // from the menu, as the front window
            w->show();
            w->activateWindow();
            QApplication::setActiveWindow(w);
            QVERIFY(Menu::instance().dispatch(QStringLiteral("FontBold")));
        } else if (command == QLatin1String("italic"))
            w->_FontItalic_Action();
        else if (command == QLatin1String("colour"))
            w->BevelButton3_Action();
        else if (command.startsWith(u'p'))
            w->BevelButton12->chooseRow(command.mid(1).toInt());
        else if (command == QLatin1String("link")) {
            w->urobLinku();
            linkvars *d = linkvars::existing();
            QVERIFY(d);
            QCOMPARE(d->EditField2->text(), QStringLiteral("http://www."));
            d->EditField2->setText(QStringLiteral("a\"b\r"));
            QTest::mouseClick(d->PushButton1, Qt::LeftButton);
            QTRY_VERIFY(!linkvars::existing());
        }
        // Text() and clanok_kod both give the code, which must match the expected HTML.
        QCOMPARE(w->EditField2->Text(), expected);
        QCOMPARE(w->EditField2->clanok_kod, expected);
        QCOMPARE(changes, 1);
        QVERIFY(w->p_zmenene);
    }

    void colourText_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("red") << QColor(255, 0, 0) << "#FF0000";
        QTest::newRow("1 2 3") << QColor(1, 2, 3) << "#010203";
        QTest::newRow("black") << QColor(0, 0, 0) << "#000000";
    }

    // colourText writes a colour as "#" and two upper-case hex digits for each of red, green and
    // blue.
    void colourText()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        QCOMPARE(ExampleWindow::colourText(colour), text);
    }

    // Text, character offset, and the picture label expected for a hover at that offset.
    void hoverLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("label");
        // The tag is found from any offset inside it but not from the "<" itself; after the ">" it
        // still reaches the second character, as in offset 10 of "ab <PIC3> cd".
        QTest::newRow("digit of PIC12") << "<PIC12>" << 4 << "PIC12";
        QTest::newRow("on the <") << "<PIC12>" << 0 << "";
        QTest::newRow("P of PIC3") << "ab <PIC3> cd" << 4 << "PIC3";
        QTest::newRow("second after >") << "ab <PIC3> cd" << 10 << "PIC3";
        // Offset 11 in "ab <PIC3> cd ef" is the eighth character after "<", and there no label is
        // found.
        QTest::newRow("eighth after <") << "ab <PIC3> cd ef" << 11 << "";
        // A placement suffix such as "_L" is left out of the label.
        QTest::newRow("suffix") << "xx <PIC3_L> yy" << 6 << "PIC3";
        // Of "PIC123" only two digits are read, giving "PIC12".
        QTest::newRow("PIC123") << "<PIC123>" << 3 << "PIC12";
        QTest::newRow("no tag") << "plain text here" << 5 << "";
        QTest::newRow("empty") << "" << 0 << "";
    }

    void hoverLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(QString, label);
        QCOMPARE(ExampleWindow::picLabelAt(text, offset), label);
    }

    // Whether the four format buttons and the paragraph button are enabled, by mode and by whether
    // text is selected.
    void buttonEnabling_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("formats");
        QTest::addColumn<bool>("paragraph");
        QTest::newRow("text, selection") << false << true << true << true;
        QTest::newRow("text, caret") << false << false << false << true;
        QTest::newRow("code, selection") << true << true << true << true;
        // In code mode with only a caret even the paragraph button is disabled, unlike text mode,
        // where it stays on.
        QTest::newRow("code, caret") << true << false << false << false;
    }

    void buttonEnabling()
    {
        QFETCH(bool, code);
        QFETCH(bool, selection);
        QFETCH(bool, formats);
        QFETCH(bool, paragraph);
        app->xs_displayhtml = code;
        ExampleWindow *w = open();
        w->EditField2->setText(QStringLiteral("abc def"));
        QTextCursor c = w->EditField2->textCursor();
        c.setPosition(1);
        if (selection)
            c.setPosition(3, QTextCursor::KeepAnchor);
        w->EditField2->setTextCursor(c);
        // BevelButton1 to BevelButton4 are expected to follow the selection together.
        for (BevelButton *b : {w->BevelButton1, w->BevelButton2, w->BevelButton3, w->BevelButton4})
            QCOMPARE(b->isEnabled(), formats);
        QCOMPARE(w->BevelButton12->isEnabled(), paragraph);
    }

    // The paragraph menu: "Default", the alignment rows, then one row per custom format prefixed
    // with "*".
    void paragraphMenu()
    {
        app->vornapformaty = QStringList{QStringLiteral("news"), QStringLiteral("box")};
        ExampleWindow *w = open();
        // Six rows with two custom formats, so the formats are rows 4 and 5 and rows 0 to 3 are
        // the fixed ones.
        QCOMPARE(w->BevelButton12->rowCount(), 6);
        QCOMPARE(w->BevelButton12->List(0), QStringLiteral("Default"));
        QCOMPARE(w->BevelButton12->List(5), QStringLiteral("*box"));
        w->EditField2->setText(QStringLiteral("one"));
        // Row 2 gives alignment 2 and puts the centred icon on the button.
        w->BevelButton12->chooseRow(2);
        QCOMPARE(w->EditField2->paragraphAlignment(0), 2);
        QCOMPARE(w->BevelButton12->icon().pixmap(16).toImage(), QIcon(Pictures::p_align_center()).pixmap(16).toImage());
        // A custom format row sets alignment back to 0 and names the format, here "news".
        w->BevelButton12->chooseRow(4);
        QCOMPARE(w->EditField2->paragraphAlignment(0), 0);
        QCOMPARE(w->EditField2->paragraphFormat(0), QStringLiteral("news"));
    }

    // ------------------------------------------------------------- undo

    void undo()
    {
        // Code mode, where the undo history records clanok_kod.
        app->xs_displayhtml = true;
        ExampleWindow *w = open();
        QCOMPARE(w->Timer1->interval(), 2000);
        QVERIFY(!w->Timer1->isActive());
        w->EditField2->setFocus();
        // Typing starts the 2000 ms snapshot timer; the test calls its action directly instead of
        // waiting.
        QTest::keyClicks(w->EditField2, QStringLiteral("A"));
        QVERIFY(w->Timer1->isActive());
        w->Timer1_Action();
        QTest::keyClicks(w->EditField2, QStringLiteral("B"));
        w->Timer1_Action();
        // The history begins with the empty start and gains one snapshot per timer action.
        QCOMPARE(w->ur_historia, (QStringList{QString(), QStringLiteral("A"), QStringLiteral("AB")}));
        Menu::instance().refreshEnabled();
        w->Event_EnableMenuItems();
        QVERIFY(MenuItems::EditUndo()->isEnabled());
        // typing after the newest snapshot: Undo gives that snapshot back first
        QTest::keyClicks(w->EditField2, QStringLiteral("C"));
        QCOMPARE(w->EditField2->Text(), QStringLiteral("ABC"));
        // the Undo shortcut in the field reaches the menu's Undo
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->EditField2->setFocus();
        // Ctrl+Z in the field goes to the menu's Undo, which first gives back the newest snapshot
        // "AB" without removing it.
        QTest::keyClick(w->EditField2, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w->EditField2->Text(), QStringLiteral("AB"));
        QCOMPARE(w->ur_historia.size(), 3);
        // Each further Undo drops one snapshot and loads the one before, down to the empty start,
        // which stays.
        w->_EditUndo_Action();
        QCOMPARE(w->EditField2->Text(), QStringLiteral("A"));
        QCOMPARE(w->EditField2->clanok_kod, QStringLiteral("A"));
        QCOMPARE(w->ur_historia.size(), 2);
        w->_EditUndo_Action();
        w->_EditUndo_Action();
        QCOMPARE(w->ur_historia.size(), 1);
        QCOMPARE(w->EditField2->Text(), QString());
        // the field's own undo is off: the shortcut reaches the menu
        QVERIFY(!w->EditField2->isUndoRedoEnabled());
        // the history is capped
        for (int i = 0; i < 150; ++i)
            w->Timer1_Action();
        QCOMPARE(w->ur_historia.size(), ExampleWindow::undoMaxEntries);
    }

    // ------------------------------------------------------------ closing

    void closePrompt_data()
    {
        // The button answered in the close prompt and whether the window is expected to stay open.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("staysOpen");
        // "Save" on a new article opens the save dialog, which the scripted empty path cancels, so
        // the window stays.
        QTest::newRow("save fails") << int(Dialogs::Default) << true;
        QTest::newRow("cancel") << int(Dialogs::Cancel) << true;
        QTest::newRow("don't save") << int(Dialogs::Alternate) << false;
    }

    void closePrompt()
    {
        QFETCH(int, answer);
        QFETCH(bool, staysOpen);
        ExampleWindow *w = open();
        w->show();
        // Creates the quick-preview file so its removal on close can be checked.
        const QString page = w->quickPreviewPage();
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Marks the article changed so closing asks first.
        w->zmenene();
        Dialogs::ScriptedResponder responder;
        responder.pushButton(answer);
        if (answer == Dialogs::Default)
            responder.pushPath(QString()); // the save dialog of a new article is cancelled
        // A guarded pointer, as the closing window may be deleted.
        QPointer<ExampleWindow> alive = w;
        w->close();
        QCOMPARE(responder.texts(), QStringList{QStringLiteral("Do you want to save changes before closing?")});
        QCOMPARE(responder.shown.first().buttons.first(), QStringLiteral("Save"));
        // the quick-preview page goes in every case, also when the window stays
        QVERIFY(!QFile::exists(page));
        // Delivers pending deferred deletes so a closed window is really gone before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(!alive.isNull() && alive->isVisible(), staysOpen);
    }

    void closeUnmodified()
    {
        ExampleWindow *w = open();
        w->show();
        // an article as it is after saving
        w->setWindowTitle(QString());
        w->p_zmenene = false;
        Dialogs::ScriptedResponder responder;
        w->close();
        QVERIFY(responder.shown.isEmpty());
    }

    // ------------------------------------------------------------ lead

    void leadDialog()
    {
        // The lead dialog, opened from BevelButton10, edits the lead of the current language.
        ExampleWindow *w = open();
        w->avar_utext[1] = QStringLiteral("old lead");
        w->setWindowTitle(QStringLiteral("t"));
        w->p_zmenene = false;
        QTest::mouseClick(w->BevelButton10, Qt::LeftButton);
        utextwin *d = utextwin::existing();
        QVERIFY(d);
        QCOMPARE(d->matka.data(), w);
        QCOMPARE(d->EditField1->toPlainText(), QStringLiteral("old lead"));
        // The limit is 300 characters: "old lead" is 8, leaving 292; 320 characters show -20.
        QCOMPARE(d->StaticText1->text(), QStringLiteral("292 characters left"));
        d->EditField1->setPlainText(QString(320, u'x'));
        QCOMPARE(d->StaticText1->text(), QStringLiteral("-20 characters left"));
        d->EditField1->setPlainText(QString(300, u'x'));
        d->EditField1->setFocus();
        d->activateWindow();
        // At exactly 300 characters a typed key is refused and 0 remains.
        QTest::keyClick(d->EditField1, Qt::Key_Y);
        QCOMPARE(d->EditField1->toPlainText().size(), 300);
        QCOMPARE(d->StaticText1->text(), QStringLiteral("0 characters left"));
        d->EditField1->setPlainText(QStringLiteral("new lead"));
        // OK writes the lead back to the editor's language 1, marks the article and closes the
        // dialog.
        QTest::mouseClick(d->PushButton1, Qt::LeftButton);
        QCOMPARE(w->avar_utext.at(1), QStringLiteral("new lead"));
        QVERIFY(w->p_zmenene);
        QTRY_VERIFY(!utextwin::existing());
        // OK without an editor or outside the arrays does nothing
        utextwin *e = utextwin::showWindow();
        QTest::mouseClick(e->PushButton1, Qt::LeftButton);
        QVERIFY(e->isVisible());
        e->matka = w;
        w->avar_artlang = 7;
        QTest::mouseClick(e->PushButton1, Qt::LeftButton);
        QVERIFY(e->isVisible());
        w->avar_artlang = 1;
        // the proposal in text mode reads the current text
        w->EditField2->setText(QStringLiteral("Some body"));
        // BevelButton1 proposes a lead from the article body; in text mode it takes the field's
        // current text.
        QTest::mouseClick(e->BevelButton1, Qt::LeftButton);
        QCOMPARE(e->EditField1->toPlainText(), QStringLiteral("Some body"));
        e->close();
    }

    // The link dialog opened with no editor behind it.
    void linkDialogWithoutEditor()
    {
        Dialogs::ScriptedResponder responder;
        linkvars *d = linkvars::showWindow();
        // BevelButton2 switches the address to "mailto:".
        QTest::mouseClick(d->BevelButton2, Qt::LeftButton);
        QCOMPARE(d->EditField2->text(), QStringLiteral("mailto:"));
        // OK with no editor beeps once, disables OK and leaves the dialog open.
        QTest::mouseClick(d->PushButton1, Qt::LeftButton);
        QCOMPARE(responder.beeps, 1);
        QVERIFY(!d->PushButton1->isEnabled());
        QVERIFY(d->isVisible());
        d->close();
    }

    // A link made in text mode is kept in vc_aa2 and written into the HTML by styled2html.
    void linkTextMode()
    {
        ExampleWindow *w = open();
        w->EditField2->setText(QStringLiteral("see here"));
        QTextCursor c = w->EditField2->textCursor();
        c.setPosition(4);
        c.setPosition(8, QTextCursor::KeepAnchor);
        w->EditField2->setTextCursor(c);
        // The FontLinka menu item is created before its action is called.
        Menu::instance().item(QStringLiteral("FontLinka"));
        w->_fontLinka_Action();
        linkvars *d = linkvars::existing();
        d->EditField2->setText(QStringLiteral("page.html"));
        QTest::mouseClick(d->PushButton1, Qt::LeftButton);
        QCOMPARE(w->EditField2->vc_aa2, QStringList{QStringLiteral("page.html")});
        w->EditField2->styled2html(false);
        QVERIFY(w->EditField2->clanok_kod.contains(QLatin1String("page.html")));
    }

    // ------------------------------------------------------------ drops

    void pictureDrop()
    {
        // Pictures dropped as a list of paths onto the window.
        ExampleWindow *w = open();
        const QString a = picture(QStringLiteral("a.jpg"), 8, 8), b = picture(QStringLiteral("b.png"), 8, 8);
        w->setWindowTitle(QStringLiteral("t"));
        // Event_DropObject returns how many pictures it added; each gets a row with its PIC label
        // and file name.
        QCOMPARE(w->Event_DropObject({a, b}), 2);
        QCOMPARE(w->ListBox1->topLevelItemCount(), 2);
        QCOMPARE(w->ListBox1->topLevelItem(1)->text(1), QStringLiteral("PIC2"));
        QVERIFY(w->ListBox1->topLevelItem(1)->font(1).bold());
        QCOMPARE(w->ListBox1->topLevelItem(1)->text(2), QStringLiteral("b.png"));
        QCOMPARE(w->pictureSources(), (QStringList{a, b}));
        QVERIFY(w->p_zmenene);
        // rows dragged from the list itself are not added again
        QCOMPARE(w->Event_DropObject({a}), 0);
        {
            // a file that cannot be read is reported with its reason, and not added
            Dialogs::ScriptedResponder responder;
            // A file with a PNG signature but no picture behind it.
            const QString broken = dir.filePath(QStringLiteral("broken.png"));
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\x89PNG\r\n\x1a\n but no picture");
            f.close();
            // The bad file is not added and one message names the file.
            QCOMPARE(w->Event_DropObject({broken}), 0);
            QCOMPARE(w->rowCount(), 2);
            QCOMPARE(responder.texts().size(), 1);
            QVERIFY2(responder.texts().first().contains(QStringLiteral("broken.png")),
                     qPrintable(responder.texts().first()));
            // The same file through the "+" button's open dialog also adds nothing and gives a
            // second message.
            responder.pushPath(broken);
            QTest::mouseClick(w->BevelButton5, Qt::LeftButton);
            QCOMPARE(w->rowCount(), 2);
            QCOMPARE(responder.texts().size(), 2);
        }
        // the text field takes a row's tag but never a file as text
        w->show();
        // Sends only a drag-enter to the field's viewport and returns whether it was accepted.
        auto dropOn = [w](QMimeData *md) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, md, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->EditField2->viewport(), &enter);
            return enter.isAccepted();
        };
        // A file URL with the path also set as text must still be refused by the text field.
        QMimeData file;
        const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
        file.setUrls({QUrl::fromLocalFile(gone)});
        file.setText(gone);
        QVERIFY(!dropOn(&file));
        // A row dragged from the list carries its tag "<PIC2>" as text, which the field accepts.
        std::unique_ptr<QMimeData> row(w->ListBox1->model()->mimeData({w->ListBox1->model()->index(1, 0)}));
        QVERIFY(dropOn(row.get()));
        QCOMPARE(row->text(), QStringLiteral("<PIC2>"));
    }

    // Files dragged from the desktop onto the pictures list, the intro
    // picture's well or the window: pictures are taken, anything else is
    // refused without a word and leaves the article as it was.
    void pictureDrops_data()
    {
        // Target: the pictures list, the intro picture's well or the window itself.
        QTest::addColumn<QString>("target");      // list, well, window
        QTest::addColumn<QStringList>("dropped"); // files in the test folder, or URLs with a scheme
        QTest::addColumn<QStringList>("taken");
        // The four kinds of drop are repeated for each of the three targets.
        for (const QString &target : {QStringLiteral("list"), QStringLiteral("well"), QStringLiteral("window")}) {
            const QByteArray on = " on the " + target.toLatin1();
            QTest::newRow(("a picture" + on).constData())
                << target << QStringList{"dropped.png"} << QStringList{"dropped.png"};
            QTest::newRow(("a non-picture" + on).constData()) << target << QStringList{"notes.txt"} << QStringList();
            // A mixed drop takes only the picture; the text file and the remote URL are left out.
            QTest::newRow(("a mixed drop" + on).constData())
                << target << QStringList{"notes.txt", "dropped.png", "http://127.0.0.1/c.png"}
                << QStringList{"dropped.png"};
            QTest::newRow(("a non-local URL" + on).constData())
                << target << QStringList{"http://127.0.0.1/c.png"} << QStringList();
        }
    }

    void pictureDrops()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, taken);
        // The 30 x 20 picture is written only on the first row; later rows reuse that file.
        picture(QStringLiteral("dropped.png"), 30, 20);
        QFile notes(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no picture");
        notes.close();
        ExampleWindow *w = open();
        w->show();
        w->p_zmenene = false;
        Dialogs::ScriptedResponder responder;
        QList<QUrl> urls;
        // An entry containing ":" is taken as a URL, any other as a file in the test folder.
        for (const QString &d : std::as_const(dropped))
            urls.append(d.contains(u':') ? QUrl(d) : QUrl::fromLocalFile(dir.filePath(d)));
        // The list is dropped on through its viewport, where item views take drops.
        QWidget *on = target == QLatin1String("list")   ? w->ListBox1->viewport()
                      : target == QLatin1String("well") ? static_cast<QWidget *>(w->ImageWell1)
                                                        : static_cast<QWidget *>(w);
        const bool accepted = dropUrls(on, urls);
        QStringList paths;
        for (const QString &t : std::as_const(taken))
            paths.append(dir.filePath(t));
        // The well takes the picture as the intro picture, at its own size, and adds no row.
        if (target == QLatin1String("well")) {
            QCOMPARE(accepted, !taken.isEmpty());
            QCOMPARE(w->upic.isNull(), taken.isEmpty());
            if (!taken.isEmpty())
                QCOMPARE(w->upic.size(), QSize(30, 20));
            QCOMPARE(w->pictureSources(), QStringList());
        } else {
            // the list shows where a row would go for any file dragged over it
            if (target == QLatin1String("window"))
                QCOMPARE(accepted, !taken.isEmpty());
            QCOMPARE(w->pictureSources(), paths);
            QVERIFY(w->upic.isNull());
        }
        // Only a drop that took a picture marks the article, and no drop shows a message.
        QCOMPARE(w->p_zmenene, !taken.isEmpty());
        QCOMPARE(responder.texts(), QStringList());
    }

    // An attachment limit of 0 hides the attachments icon; with any limit it shows, starting on
    // the pictures page.
    void attachmentsSwitch()
    {
        app->xs_priloha_kb = 0;
        ExampleWindow *w = open();
        w->show();
        QVERIFY(!w->files_icon_canvas->isVisible());
        app->xs_priloha_kb = 1;
        ExampleWindow *v = open();
        v->show();
        QVERIFY(v->files_icon_canvas->isVisible());
        QVERIFY(v->ListBox1->isVisible());
        QVERIFY(!v->lstArchive->isVisible());
    }
    // ------------------------------------------------------------ pictures

    QString picture(const QString &name, int w, int h)
    {
        // Writes a half-transparent ARGB picture of the given size once; a file already there is
        // returned as is, whatever its size.
        const QString path = dir.filePath(name);
        if (!QFile::exists(path)) {
            QImage img(w, h, QImage::Format_ARGB32);
            img.fill(QColor(10, 20, 30, 128));
            img.save(path);
        }
        return path;
    }

    // Removing and moving picture rows renumbers the PIC tags in the stored language text and in
    // the field.
    void picturesRemoveAndMove()
    {
        ExampleWindow *w = open();
        Dialogs::ScriptedResponder responder;
        const QString a = picture(QStringLiteral("a.png"), 8, 8), b = picture(QStringLiteral("b.png"), 8, 8),
                      c = picture(QStringLiteral("c.png"), 8, 8);
        // Each scripted path answers the open dialog of one click on "+".
        for (const QString &p : {a, b, c}) {
            responder.pushPath(p);
            QTest::mouseClick(w->BevelButton5, Qt::LeftButton);
        }
        QCOMPARE(w->rowCount(), 3);
        QCOMPARE(w->ListBox1->topLevelItem(2)->text(1), QStringLiteral("PIC3"));
        QVERIFY(!w->ListBox1->topLevelItem(2)->font(1).bold());
        QVERIFY(w->p_zmenene);
        // language 0 in the record, language 1 in the field (code mode)
        w->avar_maintext[0] = QStringLiteral("x<PIC1>y<PIC2_L>z<PIC3_A>");
        w->RadioButtonKodText[1]->setChecked(true);
        w->EditField2->setText(QStringLiteral("<PIC3> and <PIC2_R> and <PIC1_P>"));
        // remove picture 1 with the Delete key
        w->ListBox1->setCurrentItem(w->ListBox1->topLevelItem(0));
        w->setWindowTitle(QStringLiteral("t"));
        w->p_zmenene = false;
        // Delete removes picture 1: its tags vanish, PIC2 becomes PIC1 and PIC3 becomes PIC2,
        // suffixes kept.
        QTest::keyClick(w->ListBox1, Qt::Key_Delete);
        QCOMPARE(w->pictureSources(), (QStringList{b, c}));
        QCOMPARE(w->ListBox1->topLevelItem(0)->text(1), QStringLiteral("PIC1"));
        QCOMPARE(w->avar_maintext.at(0), QStringLiteral("xy<PIC1_L>z<PIC2_A>"));
        QCOMPARE(w->EditField2->Text(), QStringLiteral("<PIC2> and <PIC1_R> and "));
        QCOMPARE(w->EditField2->clanok_kod, w->EditField2->Text());
        QVERIFY(w->p_zmenene);
        // move the last row to the top
        w->ListBox1->moveRow(1, 0);
        QCOMPARE(w->pictureSources(), (QStringList{c, b}));
        QCOMPARE(w->avar_maintext.at(0), QStringLiteral("xy<PIC2_L>z<PIC1_A>"));
        QCOMPARE(w->EditField2->Text(), QStringLiteral("<PIC1> and <PIC2_R> and "));
        // the drag text names the row's picture and carries its file
        std::unique_ptr<QMimeData> md(w->ListBox1->model()->mimeData({w->ListBox1->model()->index(1, 0)}));
        QCOMPARE(md->text(), QStringLiteral("<PIC2>"));
        QCOMPARE(md->urls().value(0).toLocalFile(), b);
        // "-" with nothing selected does nothing
        w->ListBox1->clearSelection();
        // "-" with nothing selected removes nothing; after selecting row 1, whose tooltip is its
        // path, it removes that row.
        QTest::mouseClick(w->BevelButton6, Qt::LeftButton);
        QCOMPARE(w->rowCount(), 2);
        w->ListBox1->setCurrentItem(w->ListBox1->topLevelItem(1));
        QCOMPARE(w->ListBox1->toolTip(), b);
        QTest::mouseClick(w->BevelButton6, Qt::LeftButton);
        QCOMPARE(w->pictureSources(), QStringList{c});
    }

    // In text mode a renumbered tag keeps the bold around it when written back to HTML.
    void textModeTagsKeepFormats()
    {
        ExampleWindow *w = open();
        w->addPictureRow(picture(QStringLiteral("a.png"), 8, 8), false);
        w->addPictureRow(picture(QStringLiteral("b.png"), 8, 8), false);
        // PIC2 inside bold; after row 0 goes it must come back as PIC1 inside the same bold.
        w->EditField2->clanok_kod = QStringLiteral("<p><strong>bold <PIC2> end</strong></p>");
        w->EditField2->html2styled();
        w->removePictureRow(0);
        w->EditField2->styled2html(false);
        QCOMPARE(w->EditField2->clanok_kod, QStringLiteral("<p><strong>bold <PIC1> end</strong></p>"));
    }

    void bigNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("big");
        // "_big" goes before the last extension; a name without a dot gives an empty name.
        QTest::newRow("photo.jpg") << "photo.jpg"
                                   << "photo_big.jpg";
        QTest::newRow("a.b.jpg") << "a.b.jpg"
                                 << "a.b_big.jpg";
        QTest::newRow("no dot") << "photo"
                                << "";
    }

    void bigNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, big);
        QCOMPARE(ExampleWindow::bigPictureName(name), big);
    }

    // Row, column and whether a click there should show the no-picture-folder message.
    void zoomClicks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("message");
        QTest::newRow("column 2") << 0 << 2 << false;
        QTest::newRow("below the rows") << 1 << 3 << false;
        // Only a click in column 3 of an existing row asks for the picture folder, which this run
        // has none of.
        QTest::newRow("zoom without folder") << 0 << 3 << true;
    }

    void zoomClicks()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, message);
        ExampleWindow *w = open();
        w->addPictureRow(picture(QStringLiteral("a.png"), 8, 8), false);
        Dialogs::ScriptedResponder responder;
        // The cell click returns false in every row, and the column 3 icon is still there
        // afterwards.
        QVERIFY(!w->ListBox1_CellClick(row, column));
        QCOMPARE(responder.texts(), message ? QStringList{immanwin::msg_nopicfolder()} : QStringList());
        QVERIFY(!w->ListBox1->topLevelItem(0)->data(3, Qt::DecorationRole).isNull());
    }

    void introPicture()
    {
        ExampleWindow *w = open();
        Dialogs::ScriptedResponder responder;
        // A 270 x 100 picture chosen with BevelButton8 is expected at half size, 135 x 50, with
        // its alpha kept.
        const QString wide = picture(QStringLiteral("wide.png"), 270, 100);
        responder.pushPath(wide);
        w->setWindowTitle(QStringLiteral("t"));
        QTest::mouseClick(w->BevelButton8, Qt::LeftButton);
        QCOMPARE(w->upic.size(), QSize(135, 50));
        QVERIFY(w->upic.hasAlphaChannel());
        // Both well pixmap sizes keep the picture's ratio with the longer side 68: 135 x 50 gives
        // 68 x 25 and 100 x 200 gives 34 x 68.
        QCOMPARE(w->ImageWell1->pixmap().size(), QSize(68, 25));
        QVERIFY(w->p_zmenene);
        // cancelled: nothing changes
        w->setWindowTitle(QStringLiteral("t"));
        w->p_zmenene = false;
        // An empty path cancels the dialog and leaves the article unmarked.
        responder.pushPath(QString());
        QTest::mouseClick(w->BevelButton8, Qt::LeftButton);
        QVERIFY(!w->p_zmenene);
        // a drop marks the article too
        QVERIFY(dropFiles(w->ImageWell1, {picture(QStringLiteral("tall.png"), 100, 200), wide}));
        QCOMPARE(w->upic.size(), QSize(100, 200));
        QCOMPARE(w->ImageWell1->pixmap().size(), QSize(34, 68));
        QVERIFY(w->p_zmenene);
        w->p_zmenene = false;
        w->setWindowTitle(QStringLiteral("t"));
        // BevelButton9 clears the intro picture and puts the placeholder back in the well.
        QTest::mouseClick(w->BevelButton9, Qt::LeftButton);
        QVERIFY(w->upic.isNull());
        QCOMPARE(w->ImageWell1->pixmap().cacheKey(), Pictures::biglist().cacheKey());
        QVERIFY(w->p_zmenene);
        // what the picture reader reads decides the types
        QVERIFY(ExampleWindow::pictureExtensions().contains(QStringLiteral(".png")));
        QVERIFY(!ExampleWindow::pictureExtensions().contains(QStringLiteral(".pdf")));
    }
    // ------------------------------------------------------ contextual menu

    void contextMenuStructure()
    {
        // Three pictures make three entries in the picture submenu.
        ExampleWindow *w = open();
        for (const char *n : {"a.png", "b.png", "c.png"})
            w->addPictureRow(picture(QString::fromLatin1(n), 8, 8), false);
        QMenu *menu = w->EditField2_ConstructContextualMenu();
        QStringList top;
        for (QAction *a : menu->actions())
            top.append(a->text());
        // Text mode offers four top-level entries; code mode, checked at the end, offers two.
        QCOMPARE(top, (QStringList{QStringLiteral("Add picture ..."), QStringLiteral("Add article link ..."),
                                   QStringLiteral("Import RTF file ..."), QStringLiteral("Save as RTF file ...")}));
        QMenu *pics = menu->findChild<QMenu *>(QStringLiteral("pictureMenu"));
        // The picture submenu is filled on aboutToShow, so the test emits it by hand.
        QVERIFY(pics->actions().isEmpty()); // filled when it opens
        emit pics->aboutToShow();
        QCOMPARE(pics->actions().size(), 3);
        QCOMPARE(pics->actions().at(2)->text(), QStringLiteral("PIC3"));
        QStringList tags, captions;
        // Each picture entry has a submenu of five placements whose action data holds the tag at
        // index 1.
        for (QAction *a : pics->actions().at(1)->menu()->actions()) {
            captions.append(a->text());
            tags.append(a->data().toStringList().value(1));
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("Plain"), QStringLiteral("Centered"), QStringLiteral("Left"),
                                        QStringLiteral("Right"), QStringLiteral("Address to Picture")}));
        QCOMPARE(tags, (QStringList{QStringLiteral("PIC2_P"), QStringLiteral("PIC2"), QStringLiteral("PIC2_L"),
                                    QStringLiteral("PIC2_R"), QStringLiteral("PIC2_A")}));
        delete menu;
        w->RadioButtonKodText[1]->setChecked(true);
        menu = w->EditField2_ConstructContextualMenu();
        QCOMPARE(menu->actions().size(), 2);
        delete menu;
    }

    // The article-link submenu lists the folders under the articles root with their online
    // numbers.
    void articleLinks()
    {
        // the articles list is closed: local folders and their online numbers
        const QString root = dir.filePath(QStringLiteral("articles"));
        QDir().mkpath(root + QStringLiteral("/Published"));
        QDir().mkpath(root + QStringLiteral("/Draft"));
        QFile id(root + QStringLiteral("/Published/id.txt"));
        QVERIFY(id.open(QIODevice::WriteOnly));
        // The number is read from id.txt; the CR LF after it must not reach the link.
        id.write("42\r\n");
        id.close();
        app->xs_clankyroot = root;
        ExampleWindow *w = open();
        w->show();
        QMenu *menu = w->EditField2_ConstructContextualMenu();
        QMenu *links = menu->findChild<QMenu *>(QStringLiteral("articleMenu"));
        emit links->aboutToShow();
        QCOMPARE(links->actions().size(), 2);
        // every row is offered, also one never published
        QCOMPARE(links->actions().at(0)->text(), QStringLiteral(": Draft"));
        QVERIFY(links->actions().at(0)->isEnabled());
        QAction *published = links->actions().at(1);
        QCOMPARE(published->text(), QStringLiteral("42: Published"));
        QVERIFY(published->isEnabled());
        // Building the menu leaves no null among the top-level widgets.
        QVERIFY(!QApplication::topLevelWidgets().contains(nullptr));
        // text mode: no word follows the caret's word, so the link goes at the end of the paragraph
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        // "see this" in bold with the caret inside the first word.
        QTextCursor c(w->EditField2->document());
        c.insertText(QStringLiteral("see this"), bold);
        QTextCursor caret = w->EditField2->textCursor();
        caret.setPosition(3);
        w->EditField2->setTextCursor(caret);
        // With no word after the caret's word the link goes at the end of the paragraph, after a
        // blank and with one after it.
        w->EditField2_ContextualMenuAction(published);
        QCOMPARE(w->EditField2->clanok_kod,
                 QStringLiteral("<p><strong>see this</strong> <a href=\"##ARTICLE#42###glang#xx\">Published</a> </p>"));
        // The caret is expected at 15.
        QCOMPARE(w->EditField2->textCursor().position(), 3 + 9 + 3);
        // Writing the styled text back keeps the article address and the bold start.
        w->EditField2->styled2html(false);
        QVERIFY2(w->EditField2->clanok_kod.contains(QLatin1String("href=\"##ARTICLE#42###glang#xx\"")),
                 qPrintable(w->EditField2->clanok_kod));
        QVERIFY(w->EditField2->clanok_kod.startsWith(QLatin1String("<p><strong>see this</strong>")));
        delete menu;
        // The root is cleared so later tests see no articles.
        app->xs_clankyroot.clear();
    }

    // Mode, selection, expected text after inserting the left placement of picture 2, and the
    // caret after it.
    void pictureInsertion_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        // In code mode "<PIC2_L> ", 9 characters, goes in at the caret, 10 + 9 = 19.
        QTest::newRow("code, caret at 10") << true << 10 << 0 << "0123456789<PIC2_L> abcdef" << 19;
        // With a selection the tag goes before it, which is kept, and the caret ends after the
        // selection: 5 + 9 = 14.
        QTest::newRow("code, selection") << true << 2 << 3 << "01<PIC2_L> 23456789abcdef" << 14;
        // text mode: no word after the caret's word: the end of the paragraph in the article HTML
        QTest::newRow("text, last word") << false << 10 << 0 << "0123456789abcdef<PIC2_L> " << 19;
    }

    void pictureInsertion()
    {
        QFETCH(bool, code);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        app->xs_displayhtml = code;
        ExampleWindow *w = open();
        w->addPictureRow(picture(QStringLiteral("a.png"), 8, 8), false);
        w->addPictureRow(picture(QStringLiteral("b.png"), 8, 8), false);
        w->EditField2->setText(QStringLiteral("0123456789abcdef"));
        QTextCursor c = w->EditField2->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        w->EditField2->setTextCursor(c);
        QMenu *menu = w->EditField2_ConstructContextualMenu();
        QMenu *pics = menu->findChild<QMenu *>(QStringLiteral("pictureMenu"));
        emit pics->aboutToShow();
        // Action 2 of the second picture's placement submenu is "Left".
        QAction *left = pics->actions().at(1)->menu()->actions().at(2);
        w->EditField2_ContextualMenuAction(left);
        QCOMPARE(w->EditField2->Text(), expected);
        QCOMPARE(w->EditField2->textCursor().position(), caret);
        if (code)
            QCOMPARE(w->EditField2->clanok_kod, expected);
        delete menu;
    }

    // Title and the file name the save dialog is expected to propose.
    void rtfImportAndSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("proposed");
        // the title as it stands; only a "/" would be read as a folder
        QTest::newRow("plain") << "My article"
                               << "My article";
        QTest::newRow("blanks around") << " My article "
                                       << " My article ";
        // Only "/" is replaced, by "_"; a backslash, blanks, an empty title and ".." are proposed
        // as they are.
        QTest::newRow("slashes") << "a/b\\c"
                                 << "a_b\\c";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dots") << ".."
                              << "..";
    }

    void rtfImportAndSave()
    {
        QFETCH(QString, title);
        QFETCH(QString, proposed);
        ExampleWindow *w = open();
        Dialogs::ScriptedResponder responder;
        w->EditField2->setText(QStringLiteral("before"));
        // A fixture RTF in code page 1250; its text is appended after "before".
        responder.pushPath(QStringLiteral(VORNA_FIXTURES_DIR "/rtf/cp1250.rtf"));
        w->importRtf();
        QCOMPARE(w->EditField2->toPlainText(), QString::fromUtf8("before\nTuša červená\nČeskášx\n"));
        QVERIFY(w->p_zmenene);
        // a file that cannot be read: a message, the text stays
        responder.pushPath(dir.filePath(QStringLiteral("missing.rtf")));
        w->importRtf();
        QCOMPARE(responder.texts().size(), 1);
        w->set_nazov->setText(title);
        const QString target = dir.filePath(QStringLiteral("saved.rtf"));
        responder.pushPath(target);
        // the field's contextual menu, "Save as RTF file ..."
        QMenu *menu = w->EditField2_ConstructContextualMenu();
        // The last entry of the field's menu is the RTF save.
        QAction *save = menu->actions().last();
        QCOMPARE(save->text(), QStringLiteral("Save as RTF file ..."));
        save->trigger();
        delete menu;
        QCOMPARE(responder.shown.last().kind, Dialogs::Kind::SaveFile);
        // The dialog proposed the title-based name and the file written starts as RTF.
        QCOMPARE(responder.shown.last().path, proposed);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("{\\rtf1"));
    }

    // A long RTF file imported into the shown field: the time grows with the
    // number of lines (the layout of the edited range of several hundred
    // thousand lines once took minutes), and the text arrives whole.
    void rtfImportOfManyParagraphsInShownField()
    {
        // The field must be shown so the layout actually runs.
        ExampleWindow *w = open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Dialogs::ScriptedResponder responder;
        // The best of three runs of each size, alternating, so that a busy
        // machine does not decide the ratio.
        const int n = 50000;
        // Best CPU time in milliseconds per size; starts huge so the first run always replaces it.
        double cost[2] = {1e18, 1e18};
        // Six rounds alternate small and large, three of each.
        for (int round = 0; round < 6; ++round) {
            const int k = round % 2;
            const int count = k ? 4 * n : n;
            QByteArray data = "{\\rtf1\\ansi ";
            for (int i = 0; i < count; ++i)
                data += "x\\par\r\n";
            data += '}';
            const QString path = dir.filePath(QStringLiteral("many.rtf"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
            f.close();
            w->EditField2->setText(QString());
            QApplication::sendPostedEvents();
            responder.pushPath(path);
            timespec a{}, b{};
            // Thread CPU time, so other processes on the machine count less than with wall time.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            w->importRtf();
            QTextDocument *doc = w->EditField2->document();
            // laid out to the last line, as the user scrolls there
            const QRectF last = doc->documentLayout()->blockBoundingRect(doc->lastBlock());
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cost[k] = std::min(cost[k], (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
            // One block per paragraph plus the last empty one, and the middle block holds "x".
            QCOMPARE(doc->blockCount(), count + 1);
            QCOMPARE(doc->findBlockByNumber(count / 2).text(), QStringLiteral("x"));
            QVERIFY(last.top() > doc->documentLayout()->blockBoundingRect(doc->findBlockByNumber(count - 1)).top());
        }
        qInfo("%d paragraphs: %.1f ms of CPU time, %d: %.1f ms", n, cost[0], 4 * n, cost[1]);
        // Four times the lines may cost up to eight times the time, while a cost growing with the
        // square would give about sixteen.
        QVERIFY2(cost[1] <= 8 * cost[0], qPrintable(QStringLiteral("%1 ms against %2 ms").arg(cost[1]).arg(cost[0])));
        w->EditField2->setText(QString());
        // Emptied and marked unchanged so cleanup closes the window without a prompt.
        w->p_zmenene = false;
    }

    // ------------------------------------------------------------ attachments

    static QStringList zipNames(const QString &zip)
    {
        // Lists the archive's entry names with unzip -Z1, one per line, sorted, waiting up to 10
        // seconds.
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        p.waitForFinished(10000);
        QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // unzip prints this line for an archive without entries, which is not a name.
        names.removeAll(QStringLiteral("Empty zipfile."));
        names.sort();
        return names;
    }

    static bool zipTests(const QString &zip)
    {
        // unzip -tq tests the archive; a normal exit with code 0 means it read back whole.
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        p.waitForFinished(10000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // An article never saved has no folder for attachments.
    void attachmentsNeverSaved()
    {
        ExampleWindow *w = open();
        Dialogs::ScriptedResponder responder;
        // "+" only shows the save-first message, and the drop below adds no dialog either.
        QTest::mouseClick(w->BevelButton11, Qt::LeftButton);
        QCOMPARE(responder.texts(), QStringList{ExampleWindow::predprilohouulozit()});
        QCOMPARE(responder.shown.size(), 1); // no file dialog
        QVERIFY(dropFiles(w->lstArchive->viewport(), {picture(QStringLiteral("a.png"), 8, 8)}));
        QCOMPARE(responder.shown.size(), 1);
        // the page switch asks to save first (the save dialog is cancelled)
        responder.pushPath(QString());
        QTest::mouseClick(w->files_icon_canvas, Qt::LeftButton);
        QVERIFY(w->attachmentsPageShown());
        QCOMPARE(w->st_oc_obrazky_k_clanku->text(), QStringLiteral("Article attachments"));
        QCOMPARE(w->files_icon_canvas->pixmap().cacheKey(), Pictures::green_pics_pic().cacheKey());
        QCOMPARE(responder.texts().size(), 2);
        // A second click goes back to the pictures page.
        QTest::mouseClick(w->files_icon_canvas, Qt::LeftButton);
        QVERIFY(!w->attachmentsPageShown());
        QCOMPARE(w->st_oc_obrazky_k_clanku->text(), QStringLiteral("PICTURES for article"));
    }

    void attachmentsArchive()
    {
        // A folder standing for a saved article, and a source folder of files to attach.
        QTemporaryDir article;
        QTemporaryDir src;
        QDir(src.path()).mkpath(QStringLiteral("folder/sub"));
        for (const char *n : {"one.txt", "folder/two.txt", "folder/sub/three.txt", "doc.pdf", "b.pdf", "c.gif"}) {
            QFile f(src.filePath(QString::fromLatin1(n)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 100 bytes of "x" plus the name, so every file differs.
            f.write(QByteArray(100, 'x') + n);
        }
        ExampleWindow *w = open();
        // With an article path the archive can live in its files folder.
        w->clanokpath = article.path();
        w->setWindowTitle(QStringLiteral("t"));
        w->p_zmenene = false;
        Dialogs::ScriptedResponder responder;
        // cancelled: an empty entry; the archive is bound, nothing is added and the list stays
        responder.pushPath(QString());
        QTest::mouseClick(w->BevelButton11, Qt::LeftButton);
        QVERIFY(w->archive);
        QVERIFY(QFileInfo(article.filePath(QStringLiteral("files"))).isDir());
        QCOMPARE(w->lstArchive->topLevelItemCount(), 0);
        // Maximum 1000 means a real range, not a busy bar.
        QCOMPARE(w->prgProgress->maximum(), 1000); // no busy bar that nothing would end
        responder.pushPath(src.filePath(QStringLiteral("one.txt")));
        QTest::mouseClick(w->BevelButton11, Qt::LeftButton);
        // Text files and the folder go into the zip; the PDFs and the GIF are kept as loose files,
        // three of them.
        QVERIFY(dropFiles(w->lstArchive->viewport(),
                          {src.filePath(QStringLiteral("folder")), src.filePath(QStringLiteral("doc.pdf")),
                           src.filePath(QStringLiteral("b.pdf")), src.filePath(QStringLiteral("c.gif"))}));
        const QString zip = w->w_myzipfile;
        QCOMPARE(zipNames(zip), (QStringList{QStringLiteral("folder/sub/three.txt"), QStringLiteral("folder/two.txt"),
                                             QStringLiteral("one.txt")}));
        QCOMPARE(w->w_otherfiles.size(), 3);
        // Five top-level rows: one.txt, the folder and the three loose files.
        QCOMPARE(w->lstArchive->topLevelItemCount(), 5);
        QVERIFY(w->attachtotalsize->text().endsWith(QLatin1String("/100KB")));
        // expanding the folder shows its entries; a file added with it selected goes into it
        QCOMPARE(w->lstArchive->topLevelItem(0)->text(0), QStringLiteral("one.txt"));
        QTreeWidgetItem *folder = w->lstArchive->topLevelItem(1);
        QCOMPARE(folder->text(0), QStringLiteral("folder"));
        w->lstArchive->expandItem(folder);
        QCOMPARE(folder->childCount(), 2);
        // With a row inside the folder selected, new files go into that folder.
        w->lstArchive->setCurrentItem(folder->child(1));
        QCOMPARE(w->receivingFolder()->getName(), QStringLiteral("folder"));
        // removing an archive file row
        w->lstArchive->setCurrentItem(w->lstArchive->topLevelItem(0));
        QCOMPARE(w->lstArchive->currentItem()->text(0), QStringLiteral("one.txt"));
        // "-" on one.txt removes it from the zip, which still tests whole afterwards.
        QTest::mouseClick(w->BevelButton7, Qt::LeftButton);
        QVERIFY(!zipNames(zip).contains(QStringLiteral("one.txt")));
        QVERIFY(zipTests(zip));
        QCOMPARE(w->prgProgress->maximum(), 1000);
        // a loose attachment: deleted, the later ones move down
        const QString first = w->w_otherfiles.at(0);
        for (int i = 0; i < w->lstArchive->topLevelItemCount(); ++i)
            if (w->lstArchive->topLevelItem(i)->data(0, Qt::UserRole).toString() == first)
                w->lstArchive->setCurrentItem(w->lstArchive->topLevelItem(i));
        QTest::mouseClick(w->BevelButton7, Qt::LeftButton);
        QStringList loose =
            QDir(article.filePath(QStringLiteral("files"))).entryList({QStringLiteral("articlefiles*.*")});
        loose.removeAll(QStringLiteral("articlefiles.zip"));
        QCOMPARE(loose, (QStringList{QStringLiteral("articlefiles1.pdf"), QStringLiteral("articlefiles2.gif")}));
        QCOMPARE(w->w_otherfiles.size(), 2);
        QVERIFY(QFile::exists(w->w_otherfiles.at(1)));
        // "-" with no row selected asks before it empties the archive
        w->lstArchive->setCurrentItem(nullptr);
        w->lstArchive->clearSelection();
        // "-" with no row asks first: Cancel keeps the two entries, Default empties the zip but
        // leaves the loose files.
        responder.pushButton(Dialogs::Cancel);
        QTest::mouseClick(w->BevelButton7, Qt::LeftButton);
        QCOMPARE(zipNames(zip).size(), 2);
        responder.pushButton(Dialogs::Default);
        QTest::mouseClick(w->BevelButton7, Qt::LeftButton);
        QCOMPARE(zipNames(zip), QStringList());
        QCOMPARE(w->w_otherfiles.size(), 2);
        // attachments change the folder at once: the article is not marked
        QVERIFY(!w->p_zmenene);
    }
};

// Creates the application Qt Test needs and runs every slot of TestEditorWindow.
QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
