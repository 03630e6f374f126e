/*
 * Qt Test cases for the ArticleFolder functions and the ModulF helpers that read, save and preview
 * an article folder. initTestCase creates one TestAppFolder and one App for the whole run, and
 * cleanupTestCase deletes them. init resets the App settings before each test function and data
 * row, so changes a test makes to xs_weblangs, xs_usertype or xs_leadchars reach no later test.
 * Most cases are table-driven: a _data slot adds rows and the matching slot fetches them. The
 * others build real files in QTemporaryDir folders; goldenPage compares a saved page byte for byte
 * and then reads it back.
 */
#include "articlefolder.h"
#include "fakesource.h"
#include "modulf_article.h"

#include <QtTest>

using namespace ArticleFolder;

class TestArticleFolder : public QObject
{
    Q_OBJECT
    TestAppFolder *m_app = nullptr;
    App *m_object = nullptr;

private slots:
    // Created once for all cases; each case takes its own folders from QTemporaryDir or
    // m_app->path.
    void initTestCase()
    {
        m_app = new TestAppFolder;
        m_object = new App;
    }
    void cleanupTestCase()
    {
        delete m_object;
        delete m_app;
    }
    void init()
    {
        App &a = App::instance();
        a.xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        a.xs_sellang = QStringLiteral("sk");
        a.xs_usertype = 0;
        a.xs_fullname = QStringLiteral("Fero Full");
        a.xs_picwidth = 400;
        a.xs_leadchars = 300;
    }

    void markerValues_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("value");
        // markerValue returns the text between the first two markers, keeping the spaces. A single
        // marker runs to the end of the page, and no marker gives an empty string.
        QTest::newRow("pair") << "a<!--tit//--> T <!--tit//-->b"
                              << " T ";
        QTest::newRow("single runs to the end") << "a<!--tit//-->rest"
                                                << "rest";
        QTest::newRow("none") << "nothing"
                              << "";
        // With three markers only the text between the first two counts.
        QTest::newRow("three: first two count") << "<!--tit//-->x<!--tit//-->y<!--tit//-->"
                                                << "x";
    }
    void markerValues()
    {
        QFETCH(QString, page);
        QFETCH(QString, value);
        QCOMPARE(markerValue(page, QLatin1String(markerTitle)), value);
    }

    void readingRules_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The lead sits inside a comment wrapper between the intro markers; the wrapper and the
        // spaces around the lead are dropped.
        QTest::newRow("lead wrapper") << "<!--intro//--><!-- Short lead //--><!--intro//-->"
                                      << "lead"
                                      << "Short lead";
        // Without the wrapper the first " //-->" is removed together with its leading space: "a
        // //--> b //-->" becomes "a b //-->".
        QTest::newRow("lead without wrapper loses first close") << "<!--intro//-->a //--> b //--><!--intro//-->"
                                                                << "lead"
                                                                << "a b //-->";
        // Dates stand day.month.year on the page and are read back as year-month-day, so 5.3.2008
        // 14:07:00 becomes 2008-03-05 14:07:00, without the surrounding spaces.
        QTest::newRow("date back") << "<!--da//--> 5.3.2008 14:07:00 <!--da//-->"
                                   << "activation"
                                   << "2008-03-05 14:07:00";
        QTest::newRow("empty date") << "<!--ddea//--><!--ddea//-->"
                                    << "deactivation"
                                    << "";
        // Keywords are split at commas, each one trimmed, empty ones dropped, and the rest joined
        // with comma and space: "a , ,b,c " gives "a, b, c".
        QTest::newRow("keywords cleaned") << "<!--keywords//-->a , ,b,c <!--keywords//-->"
                                          << "keywords"
                                          << "a, b, c";
        QTest::newRow("keywords only commas") << "<!--keywords//-->, , <!--keywords//-->"
                                              << "keywords"
                                              << "";
        // Carriage return, line feed, tab and the Unicode line separator around a value are all
        // trimmed.
        QTest::newRow("line separators trimmed") << QString("<!--tit//-->\r\n\tT\u2028<!--tit//-->") << "title"
                                                 << "T";
        // An inline picture's img markup is turned back into its tag: the left-aligned PIC1.jpg
        // becomes <PIC1_L>.
        QTest::newRow("body left") << "<!-- partwitharticle //--><p><img src='PIC/PIC1.jpg' align='left' alt='picture' "
                                      "class='img_left' />x</p><!-- partwitharticle //-->"
                                   << "text"
                                   << "<p><PIC1_L>x</p>";
        // A .gif img is none of the forms the tags produce, so it stays as written.
        QTest::newRow("foreign gif survives") << "<!-- partwitharticle //--><img src='PIC/PIC1.gif' alt='picture' "
                                                 "class='plain' /><!-- partwitharticle //-->"
                                              << "text"
                                              << "<img src='PIC/PIC1.gif' alt='picture' class='plain' />";
        // The title ends at its second marker, as in markerValue.
        QTest::newRow("title cut at own marker") << "<!--tit//-->A<!--tit//-->B<!--tit//-->"
                                                 << "title"
                                                 << "A";
    }
    void readingRules()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const PageValues v = parsePage(page);
        // Maps each row's field name to the parsed member, so one table covers six fields; an
        // unknown name would compare against an empty string.
        const QHash<QString, QString> got{{"lead", v.lead},
                                          {"activation", v.activation},
                                          {"deactivation", v.deactivation},
                                          {"keywords", v.keywords},
                                          {"title", v.title},
                                          {"text", v.text}};
        QCOMPARE(got.value(field), value);
    }

    void pictureRoundTrip_data()
    {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("html");
        // Source 10 is a PNG, so <PIC10_P> becomes a plain png img. <PIC1> with no suffix becomes
        // a centred div.
        QTest::newRow("centred jpg, plain png 10")
            << "<PIC1>x<PIC10_P>"
            << "<div align='center'><img src='PIC/PIC1.jpg' border='0' alt='picture' /></div>x"
               "<img src='PIC/PIC10.png' alt='picture' class='plain' />";
        // _L, _R and _A give the left, right and address forms. All three name PIC2.jpg because
        // the extension comes from the second source.
        QTest::newRow("left right address")
            << "<PIC2_L><PIC2_R><PIC2_A>"
            << "<img src='PIC/PIC2.jpg' align='left' alt='picture' class='img_left' />"
               "<img src='PIC/PIC2.jpg' align='right' alt='picture' class='img_right' />"
               "<span class=\"picture_path\">PIC/PIC2.jpg<!-- picture_address //--></span>";
        // 12 has no source among the ten, and 0 and 01 are not accepted numbers, so these tags
        // stay as they are in both directions.
        QTest::newRow("no row: stays") << "<PIC12><PIC0><PIC01>"
                                       << "<PIC12><PIC0><PIC01>";
    }
    void otherPictureFormsStay_data()
    {
        QTest::addColumn<QString>("html");
        // read as written: taking them apart piece by piece would leave broken
        // markup that the next save writes into the page
        QTest::newRow("gif") << "<img src='PIC/PIC1.gif' alt='picture' class='plain' />";
        // The tags never produce a leading zero, so PIC01's centred form is not converted back.
        QTest::newRow("leading zero")
            << "<div align='center'><img src='PIC/PIC01.jpg' border='0' alt='picture' /></div>";
        QTest::newRow("number 0") << "<span class=\"picture_path\">PIC/PIC0.png<!-- picture_address //--></span>";
    }
    void otherPictureFormsStay()
    {
        QFETCH(QString, html);
        QCOMPARE(picturesToTags(html), html);
    }

    void pictureRoundTrip()
    {
        QFETCH(QString, tags);
        QFETCH(QString, html);
        QStringList sources;
        // Ten sources, pic1.jpg to pic9.jpg and pic10.png, so each number's extension in the HTML
        // follows its source file.
        for (int i = 1; i <= 10; ++i)
            sources << QStringLiteral("/x/pic%1.%2").arg(i).arg(i == 10 ? "png" : "jpg");
        // Checking both directions makes each row a round trip: tags to HTML, and that HTML back
        // to the same tags.
        QCOMPARE(tagsToPictureHtml(tags, sources), html);
        QCOMPARE(picturesToTags(html), tags);
    }

    void pageBodyBreaks()
    {
        // Each plain <br> becomes <br /> followed by a newline, and an existing <br /> is left
        // alone: "a<br>b<br />c" gives "a<br />\nb<br />c".
        QCOMPARE(pageBody(QStringLiteral("a<br>b<br />c"), {}), QStringLiteral("a<br />\nb<br />c"));
    }

    void content_data()
    {
        QTest::addColumn<QStringList>("values"); // body, column, title, lead, keywords
        QTest::addColumn<bool>("content");
        // A row has content only if some field holds more than blanks. An empty paragraph, a bare
        // -- column, spaces and lone commas all count as empty.
        QTest::newRow("all empty") << QStringList{"", "", "", "", ""} << false;
        QTest::newRow("blank forms") << QStringList{" <p> </p> ", " -- ", "  ", " ", ", , "} << false;
        // A picture tag alone in the body counts as content.
        QTest::newRow("picture tag only") << QStringList{"<PIC1>", "--", "", "", ""} << true;
        QTest::newRow("title only") << QStringList{"", "--", "T", "", ""} << true;
        // "a--" has a non-empty column part, so it counts.
        QTest::newRow("column") << QStringList{"", "a--", "", "", ""} << true;
        QTest::newRow("keywords") << QStringList{"", "", "", "", ", x"} << true;
    }
    void content()
    {
        QFETCH(QStringList, values);
        QFETCH(bool, content);
        ArticleRecord r;
        r.avar_maintext = {values[0]};
        r.avar_rubrika = {values[1]};
        r.avar_titulka = {values[2]};
        r.avar_utext = {values[3]};
        r.avar_keywords = {values[4]};
        // Only language index 0 is checked, and each per-language list holds just that one entry.
        QCOMPARE(hasContent(r, 0), content);
    }

    void fillOrder()
    {
        PageValues v;
        v.text = QStringLiteral("body <!-- V_AUTHOR //--> <!--tit//-->");
        v.author = QStringLiteral("Au");
        v.keywords = QStringLiteral("k <!-- V_ARTICLETEXT //-->");
        v.activation = QStringLiteral("2008-03-05 14:07:00");
        v.column = QStringLiteral("C");
        const QByteArray t = "<!-- V_ARTICLETEXT //-->|<!-- V_KEYWORDS //-->|<!-- V_ADATE //-->|<!-- V_DEADATE //-->|"
                             "<!-- V_COLUMN //--><!-- V_COLUMN //-->";
        // The values go in a fixed order, and text pasted in earlier can hold later markers. The
        // body's V_AUTHOR is replaced by "Au", but the V_ARTICLETEXT inside the keywords stays
        // because the body was filled first. Both V_COLUMN markers are replaced, the date is
        // written back as 5.3.2008, and an empty deactivation leaves nothing.
        QCOMPARE(fillTemplate(t, v), QByteArray("body Au |k <!-- V_ARTICLETEXT //-->|5.3.2008 14:07:00||CC"));
        // columnOf and subcolumnOf take the parts before the first and the second "--", and a
        // third part is ignored. With no "--" the whole value is the column and the subcolumn is
        // empty.
        QCOMPARE(columnOf("a--b--c"), QStringLiteral("a"));
        QCOMPARE(subcolumnOf("a--b--c"), QStringLiteral("b"));
        QCOMPARE(columnOf("abc"), QStringLiteral("abc"));
        QCOMPARE(subcolumnOf("abc"), QString());
    }

    void smartReplace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // smartreplace puts the value between the first two markers only. Fewer than two markers
        // leave the text unchanged, and adjacent markers get the value put between them.
        QTest::newRow("pair") << "a<m>old<m>b"
                              << "a<m>V<m>b";
        QTest::newRow("three") << "<m>1<m>2<m>3"
                               << "<m>V<m>2<m>3";
        QTest::newRow("one") << "a<m>b"
                             << "a<m>b";
        QTest::newRow("none") << "ab"
                              << "ab";
        QTest::newRow("adjacent") << "<m><m>"
                                  << "<m>V<m>";
    }
    void smartReplace()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(ModulF::smartreplace(text, QStringLiteral("<m>"), QStringLiteral("V")), result);
        // The QString and QByteArray overloads must give the same result on every row.
        QCOMPARE(ModulF::smartreplace(text.toUtf8(), QByteArray("<m>"), QByteArray("V")), result.toUtf8());
    }

    void quickPreviewTemplate_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("result");
        const QByteArray m = "<!-- VORNA_SCRIBE_QUICK_PREVIEW //-->";
        // Everything up to </head> is kept, and a style block is added before it. The block holds
        // index-en.css with ../pictures/ turned into styles/pictures/, then qpstylefix.css
        // unchanged. The part between the first two markers becomes the body, while "x", "tail"
        // and index.css's "general" are left out.
        QTest::newRow("head and two markers")
            << "<h>H</head>x" + m + "B" + m + "tail"
            << QByteArray("<h>H\r<style type=\"text/css\">\r\tI styles/pictures/F ../pictures/\r"
                          "</style></head>\n\n<body>\nB\n</body>\n</html>");
        // Without </head> no style block is written, only the body.
        QTest::newRow("no head") << "x" + m + "B" << QByteArray("<body>\nB\n</body>\n</html>");
        // With three markers only the part between the first two is used.
        QTest::newRow("three markers") << "x" + m + "1" + m + "2" + m << QByteArray("<body>\n1\n</body>\n</html>");
        // Without a marker the page is returned whole.
        QTest::newRow("no marker") << QByteArray("<html>whole</head></html>")
                                   << QByteArray("<html>whole</head></html>");
    }
    void quickPreviewTemplate()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, result);
        const QString src = m_app->path("qp");
        // The template is read from resources/preview/source under the app folder, so this case
        // switches that folder and sets it back at the end.
        Platform::setAppFolder(src);
        writeFile(src + "/resources/preview/source/preview.html", page);
        writeFile(src + "/resources/preview/source/styles/index-en.css", "I ../pictures/");
        writeFile(src + "/resources/preview/source/styles/qpstylefix.css", "F ../pictures/");
        writeFile(src + "/resources/preview/source/styles/index.css", "general");
        QCOMPARE(ModulF::buildQuickPreviewTemplate(QStringLiteral("  "), QStringLiteral("en")), result);
        Platform::setAppFolder(m_app->dir.path());
    }

    void readRpreviewKeepsOldWithoutFolder()
    {
        ModulF::rychlykod = "kept";
        // With the app folder pointed at a missing path, the cached rychlykod stays as it was.
        Platform::setAppFolder(m_app->path("nowhere"));
        ModulF::read_rpreview(QStringLiteral("sk"));
        QCOMPARE(ModulF::rychlykod, QByteArray("kept"));
        Platform::setAppFolder(m_app->dir.path());
        // With the real app folder and an empty language code the template is rebuilt. The result
        // is a full page that keeps the title marker, points pictures at styles/pictures and has
        // no quick preview markers.
        ModulF::read_rpreview(QString());
        QVERIFY(ModulF::rychlykod.startsWith("<!DOCTYPE html>"));
        QVERIFY(ModulF::rychlykod.contains("<!--tit//-->"));
        QVERIFY(ModulF::rychlykod.contains("styles/pictures/background.png"));
        QVERIFY(!ModulF::rychlykod.contains("VORNA_SCRIBE_QUICK_PREVIEW"));
    }

    void quickPreviewPage()
    {
        QTemporaryDir pics;
        // 402 pixels is wider than the 400 set in init, so PIC1 gets width='400'. The apostrophe
        // in its file name checks that the file URL is percent-encoded as %27.
        QImage wide(402, 10, QImage::Format_RGB32), narrow(401, 10, QImage::Format_RGB32);
        wide.fill(Qt::red);
        narrow.fill(Qt::blue);
        QVERIFY(wide.save(pics.filePath("a'b.jpg")));
        QVERIFY(narrow.save(pics.filePath("n.PNG"), "PNG"));
        writeFile(pics.filePath("broken.jpg"), "not a picture");
        FakeSource w;
        w.sizeTo(2);
        w.rec.avar_artlang = 1;
        w.rec.avar_titulka[1] = QStringLiteral("T & <b>x</b>");
        w.rec.avar_rubrika[1] = QStringLiteral("C--S--Z");
        w.rec.avar_aktivacia = QStringLiteral("2008-03-05 14:07:00");
        // PIC3 names the unreadable file and PIC4 has no source, so both tags stay in the page.
        // ../../resources/preview checks that this relative prefix is shortened to
        // resources/preview.
        w.html = QStringLiteral("<PIC1><PIC2_P><PIC3><PIC4_A> ../../resources/preview");
        w.pictures = {pics.filePath("a'b.jpg"), pics.filePath("n.PNG"), pics.filePath("broken.jpg")};
        // Every marker pair appears once, so each filled value can be found in the result. "t" is
        // the template title and "L" the template lead.
        const QByteArray t = "<!-- partwitharticle //--><!-- partwitharticle //-->|<!--tit//-->t<!--tit//-->|"
                             "<!--r1//--><!--r1//-->/<!--r2//--><!--r2//-->|<!--da//--><!--da//-->|"
                             "<!--au//--><!--au//-->|<!--intro//-->L<!--intro//-->";
        const QString page = QString::fromUtf8(ModulF::quickPreviewPage(w, t, QStringLiteral("Me")));
        // The editor HTML is also stored as the main text of language 1, the one avar_artlang
        // selects.
        QCOMPARE(w.rec.avar_maintext[1], w.html);
        QVERIFY2(page.contains("<div align='center'><img width='400' src='file://"), qPrintable(page));
        QVERIFY(page.contains("a%27b.jpg' border='0'"));
        QVERIFY(page.contains("<img src='file://") && page.contains("n.PNG' alt='picture' class='plain' />"));
        QVERIFY(page.contains("<PIC3><PIC4_A> resources/preview"));
        // The title goes in as given, with its ampersand and tags unescaped. "C--S--Z" fills r1
        // and r2 with its first two parts, and the author comes from the argument.
        QVERIFY(page.contains("<!--tit//-->T & <b>x</b><!--tit//-->"));
        QVERIFY(page.contains("<!--r1//-->C<!--r1//-->/<!--r2//-->S<!--r2//-->"));
        QVERIFY(page.contains("<!--da//-->5.3.2008 14:07:00<!--da//-->"));
        QVERIFY(page.contains("<!--au//-->Me<!--au//-->"));
        QVERIFY(page.contains("<!--intro//-->L<!--intro//-->"));
        // The two numbers go into the file name: 12 and 3 give _rpreview-12-3.html under
        // resources/preview/source.
        QCOMPARE(ModulF::quickPreviewPath(12, 3), m_app->path("resources/preview/source/_rpreview-12-3.html"));

        // A shown index past the titles: text only, template values stay.
        w.rec.avar_titulka.resize(1);
        const QString textOnly = QString::fromUtf8(ModulF::quickPreviewPage(w, t, QStringLiteral("Me")));
        QVERIFY(textOnly.contains("<!--tit//-->t<!--tit//-->"));
    }

    void columns_data()
    {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("learned");
        // learnColumn appends a value only when no known entry matches it, ignoring case, and when
        // it is not a blank pair. An empty known list learns nothing.
        QTest::newRow("new") << QStringList{"a--b"} << "News--Sport" << true;
        QTest::newRow("other case") << QStringList{"news--sport"} << "News--Sport" << false;
        QTest::newRow("empty list") << QStringList{} << "News--Sport" << false;
        QTest::newRow("blank pair") << QStringList{"a--b"} << "--" << false;
        QTest::newRow("blank pair with spaces") << QStringList{"a--b"} << " -- " << false;
    }
    void columns()
    {
        QFETCH(QStringList, known);
        QFETCH(QString, value);
        QFETCH(bool, learned);
        // The list must grow by exactly one when a value is learned and stay the same size
        // otherwise.
        const qsizetype before = known.size();
        QCOMPARE(learnColumn(known, value), learned);
        QCOMPARE(known.size(), before + (learned ? 1 : 0));
        if (learned)
            QCOMPARE(known.last(), value);
    }

    void languageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("safe");
        // Letters, underscore and hyphen are accepted. Empty, a slash, a space, a lone dot and a
        // 17-character code are refused.
        QTest::newRow("sk") << "sk" << true;
        QTest::newRow("en_GB-x") << "en_GB-x" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "../x" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("17 chars") << "abcdefghijklmnopq" << false;
        QTest::newRow("space") << "s k" << false;
    }
    void languageCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, safe);
        QCOMPARE(isSafeLanguageCode(code), safe);
    }

    void onlineNumber_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("number");
        // The number is read from the first line of id.txt, which ends at LF or CR, and leading
        // blanks are allowed. A missing file or text that is no number gives 0.
        QTest::newRow("LF") << QByteArray("1234\n") << 1234;
        QTest::newRow("second line") << QByteArray("1234\r\nmore\n") << 1234;
        QTest::newRow("CR only") << QByteArray(" 77\r88") << 77;
        QTest::newRow("not a number") << QByteArray("abc\n") << 0;
    }
    void onlineNumber()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, number);
        QTemporaryDir d;
        QCOMPARE(readOnlineNumber(d.path()), 0);
        writeFile(d.filePath("id.txt"), content);
        QCOMPARE(readOnlineNumber(d.path()), number);
        // The number and the extra text are written on their own lines, each ending in a newline,
        // replacing the old content.
        QVERIFY(writeOnlineNumber(d.path(), 55, QStringLiteral("extra")));
        QCOMPARE(readFile(d.filePath("id.txt")), QByteArray("55\nextra\n"));
    }

    void pictureFiles()
    {
        QTemporaryDir d;
        // PIC3 is missing, so PIC4 is not listed and the inline list stops at the first gap. upic
        // is the intro picture and not an inline one.
        for (const char *n : {"PIC/PIC1.jpg", "PIC/PIC1.png", "PIC/PIC2.jpg", "PIC/PIC4.jpg", "PIC/upic.jpg"})
            writeFile(d.filePath(n), "x");
        // both forms of number 1: two rows, the JPEG first
        QCOMPARE(inlinePictures(d.path()),
                 (QStringList{d.filePath("PIC/PIC1.jpg"), d.filePath("PIC/PIC1.png"), d.filePath("PIC/PIC2.jpg")}));
        QCOMPARE(introPicture(d.path()), d.filePath("PIC/upic.jpg"));
        // With both upic.jpg and upic.png present, the PNG is chosen.
        writeFile(d.filePath("PIC/upic.png"), "x");
        QCOMPARE(introPicture(d.path()), d.filePath("PIC/upic.png"));
        // _big goes before the last extension only, so my.trip.jpeg keeps its first dot; a name
        // with no extension gets _big at the end.
        QCOMPARE(bigPictureOf("/a/my.trip.jpeg"), QStringLiteral("/a/my.trip_big.jpeg"));
        QCOMPARE(bigPictureOf("/a/noext"), QStringLiteral("/a/noext_big"));
    }

    void attachments_data()
    {
        QTest::addColumn<QStringList>("files"); // name=size
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("next");
        QTest::newRow("no files") << QStringList{} << 0 << qint64(0) << 1;
        // articlefiles.zip counts as one attachment and its size joins the total, but it takes no
        // loose number, so the next number stays 1.
        QTest::newRow("archive only") << QStringList{"articlefiles.zip=900"} << 1 << qint64(900) << 1;
        QTest::newRow("pdf class zip") << QStringList{"articlefiles1.pdf=300", "articlefiles2.class=200",
                                                      "articlefiles.zip=100"}
                                       << 3 << qint64(600) << 3;
        // Only one file counts for each number: swf is taken over pdf, and svg over gif.
        QTest::newRow("swf wins over pdf")
            << QStringList{"articlefiles1.swf=10", "articlefiles1.pdf=20"} << 1 << qint64(10) << 2;
        QTest::newRow("svg wins over gif")
            << QStringList{"articlefiles1.gif=10", "articlefiles1.svg=20"} << 1 << qint64(20) << 2;
        // Numbering stops at the first missing number, so articlefiles3 after the gap is not
        // counted and the next number is 2.
        QTest::newRow("gap ends") << QStringList{"articlefiles1.gif=10", "articlefiles3.gif=20"} << 1 << qint64(10)
                                  << 2;
        // .jpg is not an accepted type, and articlefiles2.pdf follows a gap, so nothing counts and
        // numbering starts at 1.
        QTest::newRow("no first") << QStringList{"articlefiles2.pdf=10", "other.txt=5", "articlefiles1.jpg=3"} << 0
                                  << qint64(0) << 1;
        QTest::newRow("zero bytes") << QStringList{"articlefiles1.pdf=0"} << 1 << qint64(0) << 2;
    }
    void attachments()
    {
        QFETCH(QStringList, files);
        QFETCH(int, count);
        QFETCH(qint64, total);
        QFETCH(int, next);
        QTemporaryDir d;
        for (const QString &f : files)
            writeFile(d.filePath("files/" + f.section('=', 0, 0)), QByteArray(f.section('=', 1).toInt(), 'x'));
        QCOMPARE(ModulF::pocetprilohclanku(d.path()), count);
        QCOMPARE(ModulF::velkostprilohclanku(d.path()), total);
        QCOMPARE(nextLooseNumber(d.path()), next);
        // The loose list leaves out the archive, so it is one short of the count when
        // articlefiles.zip is present.
        QCOMPARE(looseAttachments(d.path()).size(), count - (files.join(' ').contains("articlefiles.zip") ? 1 : 0));
        // An empty path gives -1 attachments and a total of 0 bytes.
        QCOMPARE(ModulF::pocetprilohclanku(QString()), -1);
        QCOMPARE(ModulF::velkostprilohclanku(QString()), qint64(0));
    }

    void looseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        // looseExtension returns the accepted extension in lower case. It returns an empty string
        // for a type that is not accepted and for a name that is only an extension.
        QTest::newRow("pdf") << "slides.pdf"
                             << ".pdf";
        QTest::newRow("upper") << "Slides.PDF"
                               << ".pdf";
        QTest::newRow("class") << "A.class"
                               << ".class";
        QTest::newRow("doc") << "notes.doc"
                             << "";
        QTest::newRow("bare ext") << ".pdf"
                                  << "";
    }
    void looseNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(looseExtension(name), ext);
    }

    void removeLooseRenumbers()
    {
        QTemporaryDir d;
        for (const char *n : {"articlefiles1.swf", "articlefiles2.pdf", "articlefiles3.gif"})
            writeFile(d.filePath(QStringLiteral("files/") + n), n);
        QString error;
        // Removing number 1 moves each later file down one number and keeps its extension and
        // content, so the old articlefiles3.gif becomes articlefiles2.gif.
        QVERIFY2(removeLooseAttachment(d.filePath("files/articlefiles1.swf"), &error), qPrintable(error));
        QCOMPARE(looseAttachments(d.path()),
                 (QStringList{d.filePath("files/articlefiles1.pdf"), d.filePath("files/articlefiles2.gif")}));
        QCOMPARE(readFile(d.filePath("files/articlefiles2.gif")), QByteArray("articlefiles3.gif"));
        // A file outside the naming scheme is refused with an error message.
        QVERIFY(!removeLooseAttachment(d.filePath("files/other.txt"), &error));
        QVERIFY(!error.isEmpty());
    }

    void addLoose()
    {
        QTemporaryDir d, src;
        writeFile(src.filePath("slides.pdf"), "pdf");
        writeFile(src.filePath("notes.doc"), "doc");
        writeFile(d.filePath("files/articlefiles1.swf"), "swf");
        QString added, error;
        // The new file takes the next free number, 2 after the swf, and the source's extension.
        // The source is copied, not moved.
        QVERIFY2(addLooseAttachment(d.path(), src.filePath("slides.pdf"), &added, &error), qPrintable(error));
        QCOMPARE(added, d.filePath("files/articlefiles2.pdf"));
        QCOMPARE(readFile(added), QByteArray("pdf"));
        QVERIFY(QFileInfo::exists(src.filePath("slides.pdf")));
        // A .doc and a missing source are both refused, leaving the loose list at two files.
        QVERIFY(!addLooseAttachment(d.path(), src.filePath("notes.doc"), &added, &error));
        QVERIFY(!addLooseAttachment(d.path(), src.filePath("gone.pdf"), &added, &error));
        QCOMPARE(looseAttachments(d.path()).size(), 2);
    }

    void copyAndDelete()
    {
        QTemporaryDir d;
        writeFile(d.filePath("a/b.txt"), "b");
        writeFile(d.filePath("a/c/d.txt"), "d");
        writeFile(d.filePath("a/.hidden"), "h");
        QDir().mkpath(d.filePath("a/empty"));
        QVERIFY(QFile::link(d.filePath("outside"), d.filePath("a/link")));
        writeFile(d.filePath("outside/keep.txt"), "k");
        QDir().mkpath(d.filePath("z"));
        // a is copied inside z as z/a, with hidden files, empty folders, and the symbolic link
        // kept as a link.
        QVERIFY(ModulF::CopyFileorFolder(d.filePath("a"), d.filePath("z")));
        QCOMPARE(readFile(d.filePath("z/a/c/d.txt")), QByteArray("d"));
        QCOMPARE(readFile(d.filePath("z/a/.hidden")), QByteArray("h"));
        QVERIFY(QFileInfo(d.filePath("z/a/empty")).isDir());
        QVERIFY(QFileInfo(d.filePath("z/a/link")).isSymLink());
        // Copying fails into a missing target, and into a folder inside the source.
        QVERIFY(!ModulF::CopyFileorFolder(d.filePath("a"), d.filePath("missing")));
        QVERIFY(!ModulF::CopyFileorFolder(d.filePath("a"), d.filePath("a/c")));

        // With force the whole tree goes. Removing a, which holds the link, leaves the linked
        // folder's files, and an empty path returns true.
        QVERIFY(ModulF::folderKiller(d.filePath("z"), true));
        QVERIFY(!QFileInfo::exists(d.filePath("z")));
        QVERIFY(ModulF::folderKiller(d.filePath("a"), true));
        QCOMPARE(readFile(d.filePath("outside/keep.txt")), QByteArray("k")); // the link was not followed
        QVERIFY(ModulF::folderKiller(QString(), true));

        // Without force: an empty PIC keeps the folder; numbered pictures are remembered first.
        QDir().mkpath(d.filePath("art/PIC"));
        QVERIFY(!ModulF::folderKiller(d.filePath("art"), false));
        QVERIFY(QFileInfo::exists(d.filePath("art/PIC")));
        QImage img(3, 2, QImage::Format_RGB32);
        img.fill(Qt::green);
        QVERIFY(img.save(d.filePath("art/PIC/PIC1.jpg")));
        QVERIFY(img.save(d.filePath("art/PIC/PIC2.png")));
        writeFile(d.filePath("art/PIC/PIC1_big.jpg"), "x");
        // Once PIC holds pictures the folder goes. The numbered pictures are first kept as paths
        // in remPicsPaths and as loaded images in remPics, in name order, and PIC1_big.jpg is not
        // among them.
        QVERIFY(ModulF::folderKiller(d.filePath("art"), false));
        QCOMPARE(ModulF::remPicsPaths, (QStringList{d.filePath("art/PIC/PIC1.jpg"), d.filePath("art/PIC/PIC2.png")}));
        QCOMPARE(ModulF::remPics.at(1).size(), QSize(3, 2));
        QVERIFY(!QFileInfo::exists(d.filePath("art")));

        // Too deep a tree stops with its message and keeps the path down.
        QString deep = d.filePath("deep");
        // 210 nested levels are more than folderKiller will descend.
        for (int i = 0; i < 210; ++i)
            deep += QStringLiteral("/d");
        QVERIFY(QDir().mkpath(deep));
        QString error;
        QVERIFY(!ModulF::folderKiller(d.filePath("deep"), true, &error));
        QCOMPARE(error, QStringLiteral("error: folderKiller stackOverflowException"));
        QVERIFY(QFileInfo::exists(d.filePath("deep")));
    }

    void readArticleFolder()
    {
        App::instance().xs_weblangs = {"sk", "cz", "en", "../x"};
        App::instance().xs_usertype = 4;
        QTemporaryDir d;
        writeFile(d.filePath("preview_sk.html"),
                  "<!--au//-->A<!--au//--><!--tit//-->Old<!--tit//--><!--da//--><!--da//-->");
        writeFile(d.filePath("preview-en.html"),
                  "<!--au//-->B<!--au//--><!--tit//-->Title<!--tit//--><!--r1//-->C<!--r1//--><!--r2//-->S<!--r2//-->"
                  "<!--da//-->1.2.2008 10:00:00<!--da//--><!-- partwitharticle //--> <p><PIC1></p> "
                  "<!-- partwitharticle //-->");
        writeFile(d.filePath("id.txt"), "42\n2\n");
        writeFile(d.filePath("PIC/PIC1.jpg"), "x");
        writeFile(d.filePath("files/articlefiles1.pdf"), "x");
        ArticleRecord r;
        r.avar_titulka = {"", "kept"};
        QStringList pictures;
        QVERIFY(readArticle(d.path(), r, &pictures));
        // Slots follow xs_weblangs. sk reads "Old", and cz has no page, so it keeps "kept". en
        // reads "Title" from preview-en.html, whose name uses a hyphen rather than an underscore,
        // and the unsafe ../x stays empty.
        QCOMPARE(r.avar_titulka, (QStringList{"Old", "kept", "Title", ""}));
        // The sk page has no column markers, so its column reads as the bare pair "--"; the en
        // markers C and S join as "C--S".
        QCOMPARE(r.avar_rubrika.at(0), QStringLiteral("--"));
        QCOMPARE(r.avar_rubrika.at(2), QStringLiteral("C--S"));
        QCOMPARE(r.avar_maintext.at(2), QStringLiteral("<p><PIC1></p>"));
        // The author comes from the sk page (A, not B), and the activation from the en page, the
        // only one with a date. The id is 42, from the first line of id.txt.
        QCOMPARE(r.avar_autor, QStringLiteral("A"));
        QCOMPARE(r.avar_aktivacia, QStringLiteral("2008-02-01 10:00:00"));
        QCOMPARE(r.avar_id, 42);
        QCOMPARE(pictures, QStringList{d.filePath("PIC/PIC1.jpg")});
        QCOMPARE(r.w_otherfiles, QStringList{d.filePath("files/articlefiles1.pdf")});
        QCOMPARE(r.clanokpath, QDir(d.path()).absolutePath());

        ArticleRecord missing;
        QString error;
        // A missing folder fails with a message and leaves clanokpath empty.
        QVERIFY(!readArticle(d.filePath("nope"), missing, nullptr, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(missing.clanokpath.isEmpty());
    }

    // The exact bytes of a small article's page.
    void goldenPage()
    {
        App::instance().xs_weblangs = {"sk"};
        // A lead limit of 10 turns the text into "Ahoj sv...", which is ten characters with the
        // dots.
        App::instance().xs_leadchars = 10;
        QTemporaryDir d;
        FakeSource w;
        w.sizeTo(1);
        w.rec.avar_artlang = 0;
        w.rec.avar_titulka[0] = QStringLiteral("Nadpis & <i>ok</i>");
        w.rec.avar_rubrika[0] = QStringLiteral("Sport--Futbal");
        w.rec.avar_keywords[0] = QStringLiteral("a, b");
        w.rec.avar_aktivacia = QStringLiteral("2008-03-05 14:07:00");
        w.rec.avar_id = 7;
        w.html = QStringLiteral("<p>Ahoj<br>svet</p>");
        QString error, show;
        // The save writes preview-sk.html and id.txt and copies the styles. It reports the page to
        // show and writes the main text, lead and absolute folder path back into the record.
        QVERIFY2(ModulF::ulozclanok(d.path(), w, &error, &show), qPrintable(error));
        QCOMPARE(show, d.filePath("preview-sk.html"));
        QCOMPARE(w.rec.avar_maintext[0], w.html);
        QCOMPARE(w.rec.avar_utext[0], QStringLiteral("Ahoj sv..."));
        QCOMPARE(w.rec.clanokpath, QDir(d.path()).absolutePath());
        // The title is not escaped, and the column is split at "--" into r1 and r2. The lead sits
        // inside a comment between the intro markers, and the body has passed through pageBody, so
        // <br> became <br /> and a newline.
        const QByteArray expected =
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
            "<title>Nadpis & <i>ok</i></title>\n"
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"styles/index.css\" />\n"
            "</head>\n<body>\n<div class=\"page\">\n<!-- VORNA_SCRIBE_QUICK_PREVIEW //-->\n"
            "<div class=\"article\">\n"
            "<p class=\"column\"><!--r1//-->Sport<!--r1//--> / <!--r2//-->Futbal<!--r2//--></p>\n"
            "<h1 class=\"title\"><!--tit//-->Nadpis & <i>ok</i><!--tit//--></h1>\n"
            "<p class=\"byline\"><!--au//-->Fero Full<!--au//-->, "
            "<!--da//-->5.3.2008 14:07:00<!--da//--></p>\n"
            "<p class=\"until\"><!--ddea//--><!--ddea//--></p>\n"
            "<!--intro//--><!-- Ahoj sv... //--><!--intro//-->\n"
            "<div class=\"text\">\n<!-- partwitharticle //-->\n"
            "<p>Ahoj<br />\nsvet</p>\n<!-- partwitharticle //-->\n</div>\n"
            "<p class=\"keywords\"><!--keywords//-->a, b<!--keywords//--></p>\n</div>\n"
            "<!-- VORNA_SCRIBE_QUICK_PREVIEW //-->\n</div>\n</body>\n</html>\n";
        QCOMPARE(readFile(d.filePath("preview-sk.html")), expected);
        QCOMPARE(readFile(d.filePath("id.txt")), QByteArray("7\n"));
        QVERIFY(QFileInfo(d.filePath("styles/index.css")).isFile());
        QVERIFY(QFileInfo(d.filePath("styles/pictures/background.png")).isFile());
        // Reading the page back gives the title and lead as saved, but the body in its rewritten
        // <br /> form.
        const PageValues back = *readPage(d.filePath("preview-sk.html"));
        QCOMPARE(back.title, w.rec.avar_titulka[0]);
        QCOMPARE(back.text, QStringLiteral("<p>Ahoj<br />\nsvet</p>"));
        QCOMPARE(back.lead, QStringLiteral("Ahoj sv..."));

        // No content any more: the page goes, id.txt stays.
        w.rec.avar_titulka[0].clear();
        w.rec.avar_rubrika[0] = QStringLiteral("--");
        w.rec.avar_keywords[0] = QStringLiteral(", , ");
        w.rec.avar_utext[0].clear();
        w.html = QStringLiteral("<p></p>");
        // With no content left the page is removed, and id.txt still exists even with id 0.
        w.rec.avar_id = 0;
        QVERIFY(ModulF::ulozclanok(d.path(), w, &error));
        QVERIFY(!QFileInfo::exists(d.filePath("preview-sk.html")));
        QVERIFY(QFileInfo::exists(d.filePath("id.txt")));
    }

    void unsafeLanguageIsReported()
    {
        App::instance().xs_weblangs = {"sk", "../en"};
        QTemporaryDir d;
        FakeSource w;
        w.sizeTo(2);
        w.rec.avar_titulka = {"a", "b"};
        QString notice;
        // The unsafe code is skipped and named in the notice, while the sk page is still saved and
        // the call succeeds.
        QVERIFY(ModulF::ulozclanok(d.path(), w, &notice));
        QVERIFY(notice.contains("../en"));
        QVERIFY(QFileInfo::exists(d.filePath("preview-sk.html")));
        QCOMPARE(QDir(d.path()).entryList(QStringList{"*.html"}).size(), 1);
    }
};

QTEST_MAIN(TestArticleFolder)
#include "tst_articlefolder.moc"
