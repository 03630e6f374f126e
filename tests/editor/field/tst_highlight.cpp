#include "highlightdefinition.h"
#include "modulf.h"
#include "sah_editfield.h"

#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

Q_DECLARE_METATYPE(ColourRuns)

class TestHighlight : public QObject
{
    Q_OBJECT
private slots:
    void builtInDefinition();
    void xmlReader_data();
    void xmlReader();
    void xmlWriterLayoutAndRoundTrip();
    void colouring_data();
    void colouring();
    void colouringSurvivesBadExpressions();
    void fieldColoursAsOverlay();
    void editDuringPassKeepsOnlyNewerResult();
    void shownFieldColoursBlocksInView();
    void editsRecolourLikeAWholePass_data();
    void editsRecolourLikeAWholePass();
    void keyRecoloursOnlyWhatChangedColour();
    void keyShowsItsColoursAtOnce_data();
    void keyShowsItsColoursAtOnce();
    void setTextColoursWhatTextGives_data();
    void setTextColoursWhatTextGives();
    void wholePassPutsRightWhatTheQuickOneCannotSee();
    void leavingCodeViewAndClosing();
    void startupLoadsDefinition();
    void customParagraphFormats();
};

static std::shared_ptr<HighlightDefinition> builtIn()
{
    auto d = std::make_shared<HighlightDefinition>();
    if (!d->loadFromXml(HighlightDefinition::builtInXml()))
        return {};
    return d;
}

void TestHighlight::builtInDefinition()
{
    const auto d = builtIn();
    QVERIFY(d);
    QCOMPARE(d->Name(), QStringLiteral("XML"));
    QCOMPARE(d->DefaultColor(), QColor(0, 0, 0));
    QVERIFY(!d->CaseSensitive());
    QStringList names;
    for (const auto &c : d->contexts())
        names << c->Name();
    QCOMPARE(names, (QStringList{"Comment", "CDATA", "Doctype", "Escape", "Tags", "Entities"}));
    const HighlightContext &tags = *d->contexts()[4];
    QCOMPARE(tags.EntryRegEx(), QStringLiteral("(<[^>]*>)"));
    QCOMPARE(tags.HighlightColor(), QColor(0, 0, 255));
    QCOMPARE(tags.subContexts().size(), size_t(3));
    QCOMPARE(tags.subContexts()[2]->EntryRegEx(), QStringLiteral("([\\w-]*)[ \\t]*=(?=[ \\t]*\"[^\"><]*\")"));
    QCOMPARE(d->contexts()[1]->StartRegEx(), QStringLiteral("<!\\s*\\[CDATA\\s*\\["));
    QCOMPARE(d->contexts()[5]->EntryRegEx(), QStringLiteral("(&\\w{1,8};)"));
    QCOMPARE(d->contexts()[0]->HighlightColor(), QColor(35, 110, 37));
    for (const auto &c : d->contexts())
        QVERIFY(c->keywords().isEmpty() && c->regexes().isEmpty());
}

void TestHighlight::xmlReader_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("summary"); // name|default|case|contexts as name:colour:keywords
    auto doc = [](const QString &version, const QString &contexts, const QString &rootName = "highlightDefinition") {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1%2><name>N</name>%3</%1>")
            .arg(rootName, version.isNull() ? QString() : QStringLiteral(" version=\"%1\"").arg(version), contexts);
    };
    const QString ctx = "<contexts defaultColor=\"#0\" caseSensitive=\"no\"><highlightContext name=\"C\" "
                        "highlightColor=\"#236e25\"><entryRegEx>(x)</entryRegEx></highlightContext></contexts>";
    QTest::newRow("version 1.0") << doc("1.0", ctx) << true << "N|#0|no|C:#236E25:";
    QTest::newRow("version 1") << doc("1", ctx) << true << "N|#0|no|C:#236E25:";
    QTest::newRow("version 1.00") << doc("1.00", ctx) << true << "N|#0|no|C:#236E25:";
    QTest::newRow("version 1.1") << doc("1.1", ctx) << false << "";
    QTest::newRow("version 2.0") << doc("2.0", ctx) << false << "";
    QTest::newRow("version not a number") << doc("one", ctx) << false << "";
    QTest::newRow("version missing") << doc(QString(), ctx) << false << "";
    QTest::newRow("root in capitals") << doc("1.0", ctx, "HIGHLIGHTDEFINITION") << true << "N|#0|no|C:#236E25:";
    QTest::newRow("other root") << doc("1.0", ctx, "definition") << false << "";
    QTest::newRow("comment before root") << "<!-- c --><highlightDefinition version=\"1.0\"/>" << false << "";
    QTest::newRow("not XML") << "<highlightDefinition version=\"1.0\">" << false << "";
    QTest::newRow("empty root") << "<highlightDefinition version=\"1.0\"/>" << true << "|#0|no|";
    QTest::newRow("Yes is true") << doc("1.0", "<contexts defaultColor=\"#FF0000\" caseSensitive=\"Yes\"/>") << true
                                 << "N|#FF0000|yes|";
    QTest::newRow("true is false") << doc("1.0", "<contexts defaultColor=\"#FF\" caseSensitive=\"true\"/>") << true
                                   << "N|#FF|no|";
    QTest::newRow("missing attributes")
        << doc("1.0", "<contexts><highlightContext><entryRegEx>a</entryRegEx></highlightContext></contexts>") << true
        << "N|#0|no|:#0:";
    QTest::newRow("empty startRegEx fails")
        << doc("1.0", "<contexts><highlightContext name=\"C\"><startRegEx/></highlightContext></contexts>") << false
        << "";
    QTest::newRow("keywords of any element name")
        << doc("1.0", "<contexts><any name=\"K\" highlightColor=\"#FF\"><keywords><string>if</string><w>else</w>"
                      "</keywords></any></contexts>")
        << true << "N|#0|no|K:#FF:if,else";
    QTest::newRow("keywords holding text fail")
        << doc("1.0", "<contexts><highlightContext name=\"K\"><keywords>if</keywords></highlightContext></contexts>")
        << false << "";
}

static QString summary(const HighlightDefinition &d)
{
    auto colour = [](const QColor &c) { return "#" + QString::number(c.rgb() & 0xFFFFFF, 16).toUpper(); };
    QStringList ctx;
    for (const auto &c : d.contexts())
        ctx << c->Name() + ":" + colour(c->HighlightColor()) + ":" + c->keywords().join(',');
    return QStringList{d.Name(), colour(d.DefaultColor()), HighlightDefinition::bool2YN(d.CaseSensitive()),
                       ctx.join(';')}
        .join('|');
}

void TestHighlight::xmlReader()
{
    QFETCH(QString, xml);
    QFETCH(bool, loads);
    QFETCH(QString, summary);
    HighlightDefinition d;
    QCOMPARE(d.loadFromXml(xml), loads);
    if (loads)
        QCOMPARE(::summary(d), summary);
}

void TestHighlight::xmlWriterLayoutAndRoundTrip()
{
    QTemporaryDir dir;
    HighlightDefinition x;
    x.setName("X");
    x.setCaseSensitive(true);
    auto k = std::make_unique<HighlightContext>(true);
    k->setName("K");
    k->setHighlightColor(QColor(0, 0, 255));
    k->addKeyword("if");
    k->addKeyword("else");
    x.addContext(std::move(k));
    const QString path = dir.filePath("x.xml");
    QVERIFY(x.saveAsXml(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                            "<highlightDefinition version=\"1.0\">\n"
                                                            "\t<name>X</name>\n"
                                                            "\t<contexts defaultColor=\"#0\" caseSensitive=\"yes\">\n"
                                                            "\t\t<highlightContext name=\"K\" highlightColor=\"#FF\">\n"
                                                            "\t\t\t<keywords>\n"
                                                            "\t\t\t\t<string>if</string>\n"
                                                            "\t\t\t\t<string>else</string>\n"
                                                            "\t\t\t</keywords>\n"
                                                            "\t\t</highlightContext>\n"
                                                            "\t</contexts>\n"
                                                            "</highlightDefinition>\n"));

    // the built-in definition, with markup characters in its expressions, survives a write and a read
    const auto b = builtIn();
    QVERIFY(b->saveAsXml(path));
    HighlightDefinition back;
    QVERIFY(back.loadFromXmlFile(path));
    QCOMPARE(back.toXml(), b->toXml());
    QCOMPARE(summary(back), summary(*b));
    QCOMPARE(back.contexts()[4]->subContexts()[0]->EntryRegEx(), QStringLiteral("(\"[^\"><]*\")"));

    QVERIFY(!x.saveAsXml(QString()));
    QVERIFY(!back.loadFromXmlFile(QString()));
    QVERIFY(!back.loadFromXmlFile(dir.filePath("missing.xml")));
    QVERIFY(!back.loadFromXml(QFileInfo(dir.filePath("missing.xml"))));
    HighlightDefinition byFile;
    QVERIFY(byFile.loadFromXml(QFileInfo(path)));
    QCOMPARE(byFile.toXml(), b->toXml());
}

static QString describeRuns(const ColourRuns &runs)
{
    QStringList out;
    for (const ColourRun &r : runs)
        out << QStringLiteral("%1-%2:%3")
                   .arg(r.start)
                   .arg(r.start + r.length - 1)
                   .arg(QString::number(r.colour & 0xFFFFFF, 16).rightJustified(6, '0').toUpper());
    return out.join(' ');
}

void TestHighlight::colouring_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::newRow("tag, attribute, string, entity")
        << "<p class=\"x\">a &amp; b</p>"
        << "0-2:0000FF 3-8:994500 9-11:1A1AA6 12-12:0000FF 13-14:000000 15-19:881280 20-21:000000 22-25:0000FF";
    QTest::newRow("comment") << "a <!-- b --> c"
                             << "0-1:000000 2-11:236E25 12-13:000000";
    QTest::newRow("comment without end") << "a <!-- b"
                                         << "0-1:000000 2-7:236E25";
    QTest::newRow("doctype") << "<!DOCTYPE html>"
                             << "0-14:236E25";
    QTest::newRow("comment mark inside a tag") << "<a title=\"<!--\">x-->y"
                                               << "0-19:236E25 20-20:000000";
    QTest::newRow("cdata") << "<![CDATA[ <b> ]]>z"
                           << "0-16:FF0000 17-17:000000";
    QTest::newRow("processing instruction") << "<?x y?>"
                                            << "0-6:236E25";
    QTest::newRow("single quotes") << "<a b='c'>"
                                   << "0-4:0000FF 5-7:1A1AA6 8-8:0000FF";
    QTest::newRow("line ends inside tag") << "<a\rb=\"c\">"
                                          << "0-2:0000FF 3-4:994500 5-7:1A1AA6 8-8:0000FF";
    QTest::newRow("empty text") << ""
                                << "0--1:000000";
}

void TestHighlight::colouring()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    const auto d = builtIn();
    ColourRuns out;
    QVERIFY(d->highlight(text, out));
    QCOMPARE(describeRuns(out), runs);
}

void TestHighlight::colouringSurvivesBadExpressions()
{
    HighlightDefinition d;
    QVERIFY(d.loadFromXml(
        "<highlightDefinition version=\"1.0\"><contexts defaultColor=\"#0\" caseSensitive=\"no\">"
        "<highlightContext name=\"bad\" highlightColor=\"#FF0000\"><entryRegEx>([a-</entryRegEx></highlightContext>"
        "<highlightContext name=\"empty\" highlightColor=\"#00FF00\"><entryRegEx>(x*)</entryRegEx></highlightContext>"
        "<highlightContext name=\"K\" highlightColor=\"#FF\"><keywords><s>if</s><s>else</s></keywords>"
        "</highlightContext>"
        "<highlightContext name=\"none\" highlightColor=\"#FF00FF\"/>"
        "</contexts></highlightDefinition>"));
    ColourRuns out;
    // the invalid context is skipped; the empty-matching one advances; keywords match whole words
    QVERIFY(d.highlight("if iffy xx", out));
    QCOMPARE(describeRuns(out), QStringLiteral("0-7:000000 8-9:00FF00"));
    HighlightDefinition k;
    QVERIFY(k.loadFromXml("<highlightDefinition version=\"1.0\"><contexts><highlightContext name=\"K\" "
                          "highlightColor=\"#FF\"><keywords><s>if</s><s>else</s></keywords></highlightContext>"
                          "</contexts></highlightDefinition>"));
    QVERIFY(k.highlight("if iffy ELSE", out));
    QCOMPARE(describeRuns(out), QStringLiteral("0-1:0000FF 2-7:000000 8-11:0000FF"));
}

static QList<QTextLayout::FormatRange> overlayOf(const QTextDocument *doc)
{
    QList<QTextLayout::FormatRange> all;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextLayout::FormatRange r : b.layout()->formats()) {
            r.start += b.position();
            all << r;
        }
    return all;
}

void TestHighlight::fieldColoursAsOverlay()
{
    const auto d = builtIn();
    sah_editfield f;
    f.setText(QStringLiteral("<p>a &amp; b</p>"));
    QSignalSpy changed(&f, &QTextEdit::textChanged);
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    f.setSyntax(nullptr); // ignored
    QVERIFY(!f.Syntax());
    f.setSyntax(d);
    QVERIFY(done.wait(5000));
    ColourRuns expected;
    d->highlight(f.Text(), expected);
    QCOMPARE(f.colourRuns(), expected);
    // the colours show in the layout only: no char format, no history, no text change
    const auto overlay = overlayOf(f.document());
    QVERIFY(!overlay.isEmpty());
    bool sawEntity = false;
    for (const auto &r : overlay)
        if (r.start == 5 && r.format.foreground().color() == QColor(0x88, 0x12, 0x80))
            sawEntity = true;
    QVERIFY(sawEntity);
    for (QTextBlock b = f.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!f.document()->isUndoAvailable());
    // setting the same definition colours again
    f.setSyntax(d);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 2);
}

void TestHighlight::editDuringPassKeepsOnlyNewerResult()
{
    const auto d = builtIn();
    sah_editfield f;
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("<p class=\"x\">text &amp; more</p>\r");
    f.setText(big);
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    f.setSyntax(d); // a pass starts on the thread
    QTextCursor c(f.document());
    c.insertText(QStringLiteral("&lt;")); // an edit while it runs
    QVERIFY(f.keyListener()->isActive()); // the next pass waits for a pause
    QVERIFY(f.keyListener()->isSingleShot());
    QCOMPARE(f.keyListener()->interval(), 200);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.count(), 1);
    // One more pass: the thread delivers in order, so anything stale from the
    // cancelled pass would arrive before this one's result.
    f.startThreadedHighlight();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.count(), 2);
    ColourRuns expected;
    d->highlight(f.Text(), expected);
    QCOMPARE(f.colourRuns(), expected);
    QCOMPARE(f.colourRuns().first().length, 4); // the new entity at the start
}

// Colouring every block of a long shown text at once holds the window up for
// seconds; a shown field colours the blocks in view and the others as they
// come into view, still without history or text changes.
void TestHighlight::shownFieldColoursBlocksInView()
{
    const auto d = builtIn();
    sah_editfield f;
    f.resize(400, 300);
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("<p>line %1 &amp; more</p>\r").arg(i);
    f.setText(text);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QSignalSpy changed(&f, &QTextEdit::textChanged);
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    // the blocks in view are coloured a slice per turn of the event loop
    QVERIFY(f.colourApplier()->isSingleShot());
    QCOMPARE(f.colourApplier()->interval(), 0);
    f.setSyntax(d);
    QVERIFY(done.wait(10000));
    const auto coloured = [&f] {
        QList<int> blocks;
        for (QTextBlock b = f.document()->begin(); b.isValid(); b = b.next())
            if (!b.layout()->formats().isEmpty())
                blocks << b.blockNumber();
        return blocks;
    };
    QList<int> now = coloured();
    QVERIFY(!now.isEmpty());
    QCOMPARE(now.first(), 0);
    QVERIFY2(now.size() < 100, qPrintable(QString::number(now.size())));

    // scrolling colours what comes into view (a view of short lines is one
    // slice); a few screens down, where Qt has laid the text out already
    f.verticalScrollBar()->setValue(4 * f.viewport()->height());
    QVERIFY(!f.colourApplier()->isActive());
    now = coloured();
    QVERIFY(now.contains(0)); // what was coloured keeps its colours
    QVERIFY2(now.last() > 40, qPrintable(QString::number(now.last())));
    QVERIFY(now.size() < 200);
    const auto last = f.document()->findBlockByNumber(now.last());
    QVERIFY(last.text().startsWith(QLatin1String("<p>line ")));
    const int entityAt = int(last.text().indexOf(u'&'));
    bool entity = false;
    for (const auto &r : last.layout()->formats())
        entity = entity || (r.start == entityAt && r.format.foreground().color() == QColor(0x88, 0x12, 0x80));
    QVERIFY(entity);

    // an edit in view: the edited block keeps its colours, moved with the text
    QTextCursor c(last);
    c.insertText(QStringLiteral("xy"));
    QVERIFY(!last.layout()->formats().isEmpty());
    bool moved = false;
    for (const auto &r : last.layout()->formats())
        moved = moved || (r.start == entityAt + 2 && r.format.foreground().color() == QColor(0x88, 0x12, 0x80));
    QVERIFY(moved);
    QCOMPARE(changed.count(), 1); // the edit, never the colours
    QVERIFY(!f.document()->isUndoAvailable());
}

// A long page: paragraphs, a short comment, a long comment over many lines.
static QString longPage()
{
    QString t;
    for (int i = 0; i < 400; ++i) {
        if (i == 200)
            t += QStringLiteral("<!-- end -->\r");
        else if (i == 300)
            t += QStringLiteral("<!-- long\r");
        else if (i == 350)
            t += QStringLiteral("-->\r");
        else
            t += QStringLiteral("<p class=\"c%1\" title='t'>text %1 &amp; more</p>\r").arg(i);
    }
    return t;
}

// Shows f with text, coloured after d; true once the colours show.
static bool showColoured(sah_editfield &f, const QString &text, const std::shared_ptr<const HighlightDefinition> &d)
{
    f.resize(500, 400);
    f.setText(text);
    f.show();
    if (!QTest::qWaitForWindowExposed(&f))
        return false;
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    f.setSyntax(d);
    return done.wait(10000);
}

// The colour each character shows in the blocks of the view.
static QString shownColoursDiffer(const SyntaxHighlightEditField &f, const ColourRuns &runs)
{
    const QTextBlock top = f.cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock bottom = f.cursorForPosition(QPoint(0, f.viewport()->height() - 1)).block();
    for (QTextBlock b = top; b.isValid() && b.blockNumber() <= bottom.blockNumber(); b = b.next()) {
        const int n = b.length() - 1;
        QList<QRgb> shown(n, 0), wanted(n, 0);
        for (const auto &r : b.layout()->formats())
            for (int i = r.start; i < r.start + r.length && i < n; ++i)
                shown[i] = r.format.foreground().color().rgb() & 0xFFFFFF;
        for (const ColourRun &r : runs)
            for (int i = std::max(r.start, b.position()); i < std::min(r.start + r.length, b.position() + n); ++i)
                wanted[i - b.position()] = r.colour & 0xFFFFFF;
        if (shown != wanted)
            return QStringLiteral("block %1 shows other colours: %2").arg(b.blockNumber()).arg(b.text());
    }
    return QString();
}

void TestHighlight::editsRecolourLikeAWholePass_data()
{
    QTest::addColumn<QString>("at");    // the cursor goes before this text
    QTest::addColumn<int>("offset");    // ... and this many characters further
    QTest::addColumn<QString>("typed"); // typed keys
    QTest::addColumn<int>("deleted");   // then so many presses of Delete
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("undone"); // then the edit is taken back

    QTest::newRow("typing inside a tag") << "class=\"c150\"" << 2 << "ab" << 0 << "" << false;
    QTest::newRow("typing a quote inside a tag") << "class=\"c160\"" << 0 << "\"" << 0 << "" << false;
    QTest::newRow("opening a comment that reaches many blocks") << "<p class=\"c20\"" << 0 << "<!--" << 0 << ""
                                                                << false;
    QTest::newRow("opening a comment and taking it back") << "<p class=\"c20\"" << 0 << "<!--" << 0 << "" << true;
    QTest::newRow("closing a long comment early") << "text 310 " << 0 << "-->" << 0 << "" << false;
    QTest::newRow("deleting a comment's end") << "-->" << 0 << "" << 3 << "" << false;
    QTest::newRow("deleting a quote") << "\"c170\"" << 0 << "" << 1 << "" << false;
    QTest::newRow("deleting a tag's end") << "'>text 180 " << 1 << "" << 1 << "" << true;
    QTest::newRow("pasting several lines") << "text 90 " << 0 << "" << 0
                                           << "<b>new</b>\n<!-- a\nb -->\n<i class=\"q\">x" << false;
    QTest::newRow("pasting and taking it back") << "text 90 " << 0 << "" << 0 << "<i title=\"q\n<!--\n" << true;
    QTest::newRow("typing at the start") << "<p class=\"c0\"" << 0 << "&amp;<" << 0 << "" << false;
    QTest::newRow("typing an entity") << "more</p>" << 0 << "&lt;" << 0 << "" << false;
    QTest::newRow("pasting a pair and a lone surrogate")
        << "text 90 " << 0 << "" << 0 << QString::fromUtf16(u"<i a=\"\xD83D\xDE00\">\xD800</i>") << true;
}

// The colours after an edit (and after taking it back) are those of a whole
// pass over the new text, in the runs and on the screen.
void TestHighlight::editsRecolourLikeAWholePass()
{
    QFETCH(QString, at);
    QFETCH(int, offset);
    QFETCH(QString, typed);
    QFETCH(int, deleted);
    QFETCH(QString, pasted);
    QFETCH(bool, undone);
    const auto d = builtIn();
    // What the colouring thread delivers goes here, on that thread, until the
    // field joins it as it goes away: so these go away after the field.
    struct Delivered {
        quint64 gen = 0;
        bool quick = false;
        ColourRuns runs;
    };
    QMutex deliveredLock;
    QList<Delivered> delivered;
    sah_editfield f;
    const QString page = longPage();
    QVERIFY(showColoured(f, page, d));
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    const int position = int(page.indexOf(at)) + offset;
    QVERIFY(position >= 0);
    QTextCursor c(f.document());
    c.setPosition(position);
    f.setTextCursor(c);
    f.ensureCursorVisible();
    f.setFocus();

    // What the colouring thread delivers, taken as it is sent: the quick
    // result after an edit is checked by itself, before the whole pass that
    // follows it could put anything right.
    connect(
        f.highlighter(), &HighlighterThread::passDone, f.highlighter(),
        [&](quint64 gen, const ColourScan &scan, int changedFrom, int, int) {
            const QMutexLocker guard(&deliveredLock);
            delivered.append({gen, changedFrom >= 0, scan.runs});
        },
        Qt::DirectConnection);
    // the pause after the edit ends: the pass it starts is the first to
    // report, and what it reports is all that is shown
    std::optional<Delivered> first;
    const auto colourAfterEdit = [&]() -> bool {
        if (!f.keyListener()->isActive() || f.keyListener()->interval() != 200)
            return false;
        {
            const QMutexLocker guard(&deliveredLock);
            delivered.clear();
        }
        f.startThreadedHighlight(); // what the end of the pause does
        const int before = int(done.count());
        if (!QTest::qWaitFor([&] { return done.count() > before; }, 10000))
            return false;
        // the first of the newest pass's results (passes the edits made
        // stale report nothing, or an older generation)
        const auto firstOfNewest = [&]() -> std::optional<Delivered> {
            const QMutexLocker guard(&deliveredLock);
            const Delivered *out = nullptr;
            for (const Delivered &r : std::as_const(delivered))
                if (!out || r.gen > out->gen)
                    out = &r;
            return out ? std::optional<Delivered>(*out) : std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return firstOfNewest().has_value(); }, 10000))
            return false;
        first = firstOfNewest();
        return true;
    };
    const auto check = [&]() -> QString {
        ColourRuns whole;
        d->highlight(f.Text(), whole);
        if (!first->quick)
            return QStringLiteral("the edit was not coloured by a quick pass");
        if (first->runs != whole)
            return QStringLiteral("the quick pass's runs differ from a whole pass");
        if (f.colourRuns() != whole)
            return QStringLiteral("the runs differ from a whole pass");
        return shownColoursDiffer(f, whole);
    };

    QString removedText;
    if (!typed.isEmpty())
        QTest::keyClicks(&f, typed);
    for (int i = 0; i < deleted; ++i) {
        removedText += f.document()->characterAt(f.textCursor().position());
        QTest::keyClick(&f, Qt::Key_Delete);
    }
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keySequence(&f, QKeySequence::Paste);
        QCOMPARE(f.textCursor().position(), position + pasted.size());
    }
    QVERIFY(f.Text() != page);
    QVERIFY(colourAfterEdit());
    QString fault = check();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    if (undone) {
        const int put = int(typed.size() + pasted.size());
        QTextCursor back = f.textCursor();
        back.setPosition(position);
        back.setPosition(position + put, QTextCursor::KeepAnchor);
        f.setTextCursor(back);
        if (put > 0)
            QTest::keyClick(&f, Qt::Key_Delete);
        for (QChar ch : std::as_const(removedText))
            QTest::keyClicks(&f, QString(ch == QChar::ParagraphSeparator ? u'\r' : ch));
        QCOMPARE(f.Text(), page);
        QVERIFY(colourAfterEdit());
        fault = check();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

// A tag opened long before the edit and closed by it: the quick pass after
// the key starts too late to see its start, the whole pass that follows puts
// the colours right.
void TestHighlight::wholePassPutsRightWhatTheQuickOneCannotSee()
{
    const auto d = builtIn();
    sah_editfield f;
    const QString page = "<" + QString(100, u'x') + "&amp;" + QString(600, u'x');
    QVERIFY(showColoured(f, page, d));
    QTextCursor c(f.document());
    c.setPosition(500);
    f.setTextCursor(c);
    f.setFocus();
    QTest::keyClicks(&f, QStringLiteral(">"));
    ColourRuns whole;
    d->highlight(f.Text(), whole);
    QCOMPARE(whole.first().start, 0);
    QCOMPARE(whole.first().length, 501); // the tag now reaches from the start to the key
    QVERIFY(f.colourRuns() != whole);
    QVERIFY(f.keyListener()->isActive());
    f.startThreadedHighlight(); // what the end of the pause does
    QVERIFY(QTest::qWaitFor([&] { return f.colourRuns() == whole; }, 10000));
    QCOMPARE(shownColoursDiffer(f, whole), QString());
}

// A key that changes the colour of nothing but its own line makes only that
// line be laid out and painted again, not every line in view.
void TestHighlight::keyRecoloursOnlyWhatChangedColour()
{
    const auto d = builtIn();
    sah_editfield f;
    QVERIFY(showColoured(f, longPage(), d));
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    QTextCursor c(f.document());
    c.setPosition(int(f.Text().indexOf(QLatin1String("text 5 "))));
    f.setTextCursor(c);
    f.setFocus();
    QSignalSpy repaint(f.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
    QTest::keyClicks(&f, QStringLiteral("<i>"));
    QVERIFY(f.keyListener()->isActive());
    QCOMPARE(f.keyListener()->interval(), 200);
    QCoreApplication::sendPostedEvents(); // the key's own layout and paint
    f.startThreadedHighlight(); // what the end of the pause does
    QVERIFY(done.wait(10000));
    QCoreApplication::sendPostedEvents();
    ColourRuns whole;
    d->highlight(f.Text(), whole);
    QCOMPARE(f.colourRuns(), whole);
    const QString fault = shownColoursDiffer(f, whole);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // the keys and the new tag's colours: the lines around it are not laid out again
    QRectF area;
    for (const auto &args : std::as_const(repaint))
        area |= args.at(0).toRectF();
    const qreal line = f.fontMetrics().lineSpacing();
    QVERIFY(!area.isEmpty());
    QVERIFY2(area.height() <= 3 * line, qPrintable(QStringLiteral("%1 px laid out again").arg(area.height())));
}

void TestHighlight::keyShowsItsColoursAtOnce_data()
{
    QTest::addColumn<QString>("at");   // the cursor goes before this text
    QTest::addColumn<int>("offset");   // ... and this many characters further
    QTest::addColumn<QString>("typed"); // typed keys
    QTest::addColumn<int>("deleted");  // then so many presses of Delete

    QTest::newRow("a tag typed into text") << "text 25 " << 0 << "<i>" << 0;
    QTest::newRow("an entity typed into text") << "more</p>" << 0 << "&lt;" << 0;
    QTest::newRow("a quote typed inside a tag") << "class=\"c27\"" << 6 << "\"" << 0;
    QTest::newRow("a tag's end deleted") << "c29\">text 29 " << 4 << "" << 1;
}

// A key in a coloured field is laid out and painted in its colours, those a
// whole pass gives: the colours are not left to a later layout and paint.
void TestHighlight::keyShowsItsColoursAtOnce()
{
    QFETCH(QString, at);
    QFETCH(int, offset);
    QFETCH(QString, typed);
    QFETCH(int, deleted);
    const auto d = builtIn();
    sah_editfield f;
    // lines of tags that each differ, as in a real page
    QString page;
    for (int i = 0; i < 400; ++i)
        page += QStringLiteral("<p class=\"c%1\">text %1 <b id=\"b%1\">bold</b> &amp; more</p>\r").arg(i);
    QVERIFY(showColoured(f, page, d));
    QTextCursor c(f.document());
    QVERIFY(page.contains(at));
    c.setPosition(int(page.indexOf(at)) + offset);
    f.setTextCursor(c);
    f.ensureCursorVisible();
    f.setFocus();
    QCoreApplication::sendPostedEvents();
    if (!typed.isEmpty())
        QTest::keyClicks(&f, typed);
    for (int i = 0; i < deleted; ++i)
        QTest::keyClick(&f, Qt::Key_Delete);
    QVERIFY(f.Text() != page);
    QVERIFY(f.keyListener()->isActive()); // the pass after the pause has not begun
    ColourRuns whole;
    d->highlight(f.Text(), whole);
    QCOMPARE(f.colourRuns(), whole);
    const QString fault = shownColoursDiffer(f, whole);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestHighlight::setTextColoursWhatTextGives_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("CR line ends") << QStringLiteral("<b>x</b>\r<!-- a\rb -->\r&amp;");
    QTest::newRow("CR LF and LF line ends") << QStringLiteral("<b>x</b>\r\n<!-- a\nb -->\r\n&amp;\n");
    QTest::newRow("line and paragraph separators")
        << QString::fromUtf16(u"<b>x</b>\u2028<i a=\"1\">y</i>\u2029&lt;\u2028");
    QTest::newRow("frame marks and surrogates")
        << QString::fromUtf16(u"<b>\xFDD0x</b>\xFDD1<i a=\"\xD83D\xDE00\">\xD800</i>&amp;");
}

// The field colours the text it is given as a whole pass colours its Text().
void TestHighlight::setTextColoursWhatTextGives()
{
    QFETCH(QString, text);
    const auto d = builtIn();
    sah_editfield f;
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    f.setSyntax(d);
    QVERIFY(done.wait(5000));
    f.setText(text);
    f.startThreadedHighlight();
    QVERIFY(done.wait(5000));
    ColourRuns whole;
    d->highlight(f.Text(), whole);
    QCOMPARE(f.colourRuns(), whole);
}

void TestHighlight::leavingCodeViewAndClosing()
{
    const auto d = builtIn();
    {
        auto *f = new sah_editfield;
        QString big;
        for (int i = 0; i < 20000; ++i)
            big += QStringLiteral("<b>x</b>\r");
        f->setText(big);
        f->setSyntax(d);
        delete f; // the pass in progress is cancelled and the thread joined
    }
    sah_editfield f;
    f.setText(QStringLiteral("<b>x</b>"));
    QSignalSpy done(&f, &SyntaxHighlightEditField::HighlightingDone);
    f.setSyntax(d);
    QVERIFY(done.wait(5000));
    f.highlight(); // a pass on this thread
    QCOMPARE(done.count(), 2);
    QVERIFY(!overlayOf(f.document()).isEmpty());
    f.clanok_kod = QStringLiteral("<p>styled</p>");
    f.html2styled(); // back to styled text: colouring stops
    QVERIFY(!f.isColouring());
    QVERIFY(!f.keyListener()->isActive());
    QVERIFY(overlayOf(f.document()).isEmpty());
    f.textCursor().insertText("x");
    // Nothing is left that could start or apply a pass later.
    QVERIFY(!f.keyListener()->isActive());
    QVERIFY(!f.colourApplier()->isActive());
    QCOMPARE(done.count(), 2);
}

void TestHighlight::startupLoadsDefinition()
{
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath("resources/settings");
    Dialogs::ScriptedResponder dialogs;

    ModulF::myxmldef.reset();
    ModulF::loadSyntaxDefinition(); // no file: built-in
    QVERIFY(ModulF::myxmldef);
    QCOMPARE(ModulF::myxmldef->Name(), QStringLiteral("XML"));
    QVERIFY(dialogs.shown.isEmpty());

    const QString file = dir.filePath("resources/settings/syntax_definition.xml");
    QVERIFY(QFile::copy(QStringLiteral(VORNA_FIXTURES_DIR "/editor_field/other.xml"), file));
    ModulF::myxmldef.reset();
    ModulF::loadSyntaxDefinition();
    QCOMPARE(ModulF::myxmldef->Name(), QStringLiteral("Other"));
    QVERIFY(ModulF::myxmldef->CaseSensitive());
    QCOMPARE(ModulF::myxmldef->contexts()[0]->keywords(), (QStringList{"if", "else"}));

    QFile::remove(file);
    QFile bad(file);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<highlightDefinition version=\"2\"/>");
    bad.close();
    ModulF::myxmldef.reset();
    QString error;
    QVERIFY(!ModulF::loadSyntaxDefinition(&error)); // unusable file: reported, built-in used
    QCOMPARE(ModulF::myxmldef->Name(), QStringLiteral("XML"));
    QVERIFY(error.contains("syntax_definition.xml"));
    QVERIFY(dialogs.shown.isEmpty()); // the loader shows nothing itself

    // the shipped definition equals the built-in one
    HighlightDefinition shipped;
    QVERIFY(shipped.loadFromXmlFile(QStringLiteral(VORNA_SOURCE_DIR "/resources/settings/syntax_definition.xml")));
    QCOMPARE(shipped.toXml(), builtIn()->toXml());
}

void TestHighlight::customParagraphFormats()
{
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    Dialogs::ScriptedResponder dialogs;
    bool ok = true;
    QVERIFY(ModulF::readCustomParagraphFormats(&ok).isEmpty()); // no sheet: nothing, no message
    QVERIFY(!ok);
    QVERIFY(dialogs.shown.isEmpty());

    QDir(dir.path()).mkpath("resources/templates");
    const QString css = dir.filePath("resources/templates/rpreview.css");
    QVERIFY(QFile::copy(QStringLiteral(VORNA_FIXTURES_DIR "/editor_field/formats.css"), css));
    const QStringList names = ModulF::readCustomParagraphFormats(&ok);
    QVERIFY(ok);
    QCOMPARE(names, (QStringList{"box", "note", "spaced", "box", "a", "b"}));
    QCOMPARE(ModulF::vornapformaty(), names);
    QVERIFY(ModulF::parseCustomParagraphFormats("p { color: red }").isEmpty());
    QVERIFY(ModulF::parseCustomParagraphFormats(".vornapformat_x").isEmpty());

    // the shipped sheet offers its formats
    Platform::setAppFolder(QStringLiteral(VORNA_SOURCE_DIR));
    QCOMPARE(ModulF::readCustomParagraphFormats(), (QStringList{"box", "quote"}));

    Platform::setAppFolder(dir.path());
    QFile::remove(css);
    QFile bad(css);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(".vornapformat_\xff\xfe {");
    bad.close();
    QString error;
    QVERIFY(ModulF::readCustomParagraphFormats(&ok, &error).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(error, QString("vorna.pformatreader"));
    QVERIFY(dialogs.shown.isEmpty()); // the loader shows nothing itself
}

QTEST_MAIN(TestHighlight)
#include "tst_highlight.moc"
