/*
 * Qt Test suite for sah_editfield's conversions between a styled QTextDocument and article HTML
 * held in clanok_kod, and for the editing commands that shape that styled text. Most tests build a
 * document with FieldTest::build, then call styled2html (the writer) or html2styled (the reader).
 * They compare either the HTML string or FieldTest::describe output against the expected notation.
 * A seeded random sweep checks ArticleHtml::compose and ArticleHtml::read against the FieldTest
 * reference forms. initTestCase registers the custom format names in ModulF, and tests that switch
 * to the code view reset ModulF::myxmldef first.
 */
#include "fieldtestsupport.h"
#include "modulf.h"
#include "sah_editfield.h"
#include "styleddocument.h"

#include "dialogs.h"
#include "scriptedresponder.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using ArticleHtml::Kind;

// Each private slot is one test function, and each *_data slot supplies the rows for the slot of
// the same name without the suffix.
class TestConversions : public QObject
{
    Q_OBJECT
private slots:
    // Registers "box" and "quote" as the known custom formats. Rows with {0:box} or
    // vornapformat_quote rely on this list, while a name outside it, such as "nope", is read back
    // as literal markup.
    void initTestCase() { ModulF::setVornapformaty({QStringLiteral("box"), QStringLiteral("quote")}); }

    void writer_data();
    void writer();
    void writerLinkTable();
    void writerLinkOfTwoStyleRuns();
    void writerShowTurnsIntoCodeView_data();
    void writerShowTurnsIntoCodeView();
    void writerShowPlainCodeView();
    void reader_data();
    void reader();
    void readerLinkTableAndStyleClasses();
    void paragraphBreakAfterFormattedLineEnd_data();
    void paragraphBreakAfterFormattedLineEnd();
    void frameMarkersInCodeView();
    void roundTripIsStable_data();
    void roundTripIsStable();
    void sweepsEqualLiteralAlgorithms();
    void taglenCountsInsertedTags();
    void commands();
    void linkCommandKeepsAddressOnCharacters();
    void linkWithoutAddressStaysALink();
    void paragraphCommand_data();
    void paragraphCommand();
    void customFormatSurvivesRoundTrip();
};

// Data rows spell a line end as the two characters backslash and r so that each row stays on one
// line of source. This turns each such pair into a real carriage return, and a real "\r" already
// in a row is left as it is.
static QString cr(QString s)
{
    return s.replace(QLatin1String("\\r"), QLatin1String("\r"));
}

// Each row pairs builder notation with the exact HTML the writer must produce. One line end inside
// a block gives "<br />" plus the line end, and two line ends separate <p> elements. Three line
// ends count as two, and four add an empty <p></p> element between.
void TestConversions::writer_data()
{
    QTest::addColumn<QString>("styled");
    QTest::addColumn<QString>("html");
    // Traced: "Hello [b:world]" and "second" are joined by one line end, so they share one <p>
    // with a <br />. The double line end closes that element, and {2} on "third" gives the next
    // element the class p_align_center.
    QTest::newRow("worked example, article HTML")
        << "Hello [b:world]\\rsecond\\r\\r{2}third"
        << "<p>Hello <strong>world</strong><br />\\rsecond</p>\\r\\r<p class=\"p_align_center\">third</p>";
    QTest::newRow("worked example, writer")
        << "Hello [b:world]\\r\\r{2}[#FF0000:Red] text\\r{2}[l:more]"
        << "<p>Hello <strong>world</strong></p>\\r\\r<p class=\"p_align_center\"><font color=\"#FF0000\">Red</font> "
           "text<br />\\r<a href=\"#\" target=\"_new\">more</a></p>";
    QTest::newRow("empty body") << ""
                                << "<p></p>";
    QTest::newRow("one line") << "Hello"
                              << "<p>Hello</p>";
    QTest::newRow("right") << "{3}Hello"
                           << "<p class=\"p_align_right\">Hello</p>";
    QTest::newRow("left code kept apart from default") << "{1}Hello"
                                                       << "<p class=\"p_align_left\">Hello</p>";
    QTest::newRow("two lines one block") << "A\\rB"
                                         << "<p>A<br />\\rB</p>";
    QTest::newRow("ends in line end") << "A\\r"
                                      << "<p>A<br />\\r</p>";
    QTest::newRow("three line ends as two") << "A\\r\\r\\rB"
                                            << "<p>A</p>\\r\\r<p>B</p>";
    // Two line ends at the very start still form an element boundary, so an empty <p></p> comes
    // first.
    QTest::newRow("leading blank line") << "\\r\\rA"
                                        << "<p></p>\\r\\r<p>A</p>";
    QTest::newRow("four line ends") << "A\\r\\r\\r\\rB"
                                    << "<p>A</p>\\r\\r<p></p>\\r\\r<p>B</p>";
    QTest::newRow("ends in blank line") << "A\\r\\r"
                                        << "<p>A</p>\\r\\r<p></p>";
    QTest::newRow("only line ends") << "\\r\\r\\r\\r"
                                    << "<p></p>\\r\\r<p></p>\\r\\r<p></p>";
    QTest::newRow("bold family") << "[f:x]"
                                 << "<p><strong>x</strong></p>";
    // When bold and link flags fall on the same characters, only <strong> is written and no <a>
    // element; the next row does the same for italic.
    QTest::newRow("bold link is bold") << "[bl:x]"
                                       << "<p><strong>x</strong></p>";
    QTest::newRow("italic link is italic") << "[il:x]"
                                           << "<p><em>x</em></p>";
    // Underline with the default colour writes nothing. A run counts as a link only when it is
    // underlined pure blue, which is why blue without underline in a later row is written as a
    // colour.
    QTest::newRow("underlined black is plain") << "[u:x]"
                                               << "<p>x</p>";
    QTest::newRow("underlined red is colour") << "[u#FF0000:x]"
                                              << "<p><font color=\"#FF0000\">x</font></p>";
    QTest::newRow("blue without underline") << "[#0000FF:x]"
                                            << "<p><font color=\"#0000FF\">x</font></p>";
    QTest::newRow("two digits per channel") << "[#000A00:x]"
                                            << "<p><font color=\"#000A00\">x</font></p>";
    QTest::newRow("bold then italic") << "[b:a][i:b]"
                                      << "<p><strong>a</strong><em>b</em></p>";
    QTest::newRow("bold over a line break") << "[b:a]\\r[b:b]"
                                            << "<p><strong>a<br />\\rb</strong></p>";
    QTest::newRow("bold over a blank line") << "[b:a]\\r\\r[b:b]"
                                            << "<p><strong>a</strong></p>\\r\\r<p><strong>b</strong></p>";
    // The size flag alone splits a bold run into two <strong> elements, while two runs of the same
    // size merge into one.
    QTest::newRow("bold runs of two sizes stay two") << "[b:a][bs:b]"
                                                     << "<p><strong>a</strong><strong>b</strong></p>";
    QTest::newRow("bold runs of one size are one") << "[b:a][b:b]"
                                                   << "<p><strong>ab</strong></p>";
    QTest::newRow("colour runs of two sizes stay two")
        << "[#FF0000:a][#FF0000s:b]"
        << "<p><font color=\"#FF0000\">a</font><font color=\"#FF0000\">b</font></p>";
    QTest::newRow("different colours stay apart")
        << "[#FF0000:a][#00FF00:b]"
        << "<p><font color=\"#FF0000\">a</font><font color=\"#00FF00\">b</font></p>";
    QTest::newRow("every element encloses its own characters")
        << "[#FF0000:r] [b:b] [i:i] [#00FF00:g] [l@u:l]"
        << "<p><font color=\"#FF0000\">r</font> <strong>b</strong> <em>i</em> <font color=\"#00FF00\">g</font> "
           "<a href=\"u\" target=\"_new\">l</a></p>";
    // Characters typed into the field, including angle brackets, ampersands and quotes, are copied
    // into the HTML without escaping.
    QTest::newRow("typed markup passes") << "x <PIC2_L> & \"q\" <b>"
                                         << "<p>x <PIC2_L> & \"q\" <b></p>";
    QTest::newRow("picture tag in bold") << "[b:a <PIC1> b]"
                                         << "<p><strong>a <PIC1> b</strong></p>";
    // A double quote in a link address is written as %22, so the href attribute stays closed.
    QTest::newRow("quote in address") << "[l@a\"b:t]"
                                      << "<p><a href=\"a%22b\" target=\"_new\">t</a></p>";
    // An address of only a blank is written as "#", the same value used for a link with no
    // address.
    QTest::newRow("blank address") << "[l@ :t]"
                                   << "<p><a href=\"#\" target=\"_new\">t</a></p>";
    QTest::newRow("custom format first block") << "{0:box}A\\r{0:box}B\\r\\rC"
                                               << "<p class=\"vornapformat_box\">A<br />\\rB</p>\\r\\r<p>C</p>";
    QTest::newRow("custom format later block") << "A\\r\\r{0:quote}C"
                                               << "<p>A</p>\\r\\r<p class=\"vornapformat_quote\">C</p>";
    // A block takes the alignment code of its first line, so the {3} on "B" is dropped here.
    QTest::newRow("block takes its first line's alignment") << "{2}A\\r{3}B"
                                                            << "<p class=\"p_align_center\">A<br />\\rB</p>";
}

// Writes with show set to false and compares the HTML. Afterwards every flag in vc_b_bool must be
// true, meaning each bold range recorded for the text got its tags written.
void TestConversions::writer()
{
    QFETCH(QString, styled);
    QFETCH(QString, html);
    sah_editfield f;
    FieldTest::build(f.document(), cr(styled));
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, cr(html));
    for (bool b : f.vc_b_bool)
        QVERIFY(b);
}

// vc_aa1 holds link texts and vc_aa2 the matching addresses. A link without an address on its
// characters is looked up by its text: "T" matches the first "t" entry and gets "A". "C" on the
// characters wins over the table, and "x", which has no entry, falls back to "#".
void TestConversions::writerLinkTable()
{
    sah_editfield f;
    FieldTest::build(f.document(), QStringLiteral("[l:t] [l:T] [l@C:t] [l:x]"));
    f.vc_aa1 = QStringList{QStringLiteral("t"), QStringLiteral("t")};
    f.vc_aa2 = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    f.styled2html(false);
    QCOMPARE(f.clanok_kod,
             QStringLiteral("<p><a href=\"A\" target=\"_new\">t</a> <a href=\"A\" target=\"_new\">T</a> "
                            "<a href=\"C\" target=\"_new\">t</a> <a href=\"#\" target=\"_new\">x</a></p>"));
    QCOMPARE(f.vc_aa1.size(), 2); // show = false leaves the table
}

// A link whose characters form two style runs is looked up as two texts and
// written as two elements.
void TestConversions::writerLinkOfTwoStyleRuns()
{
    // "ab" and "cd" differ in size, so they are looked up separately: "ab" matches the entry "AB"
    // and gets "first", while "cd" has no entry and gets "#". The single-run "abcd" matches
    // "whole".
    sah_editfield f;
    FieldTest::build(f.document(), QStringLiteral("[l:ab][ls:cd] [l:abcd]"));
    f.vc_aa1 = QStringList{QStringLiteral("abcd"), QStringLiteral("AB")};
    f.vc_aa2 = QStringList{QStringLiteral("whole"), QStringLiteral("first")};
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p><a href=\"first\" target=\"_new\">ab</a><a href=\"#\" "
                                          "target=\"_new\">cd</a> <a href=\"whole\" target=\"_new\">abcd</a></p>"));
}

// firstAlignment is the code that block 0 must carry after the switch to the code view: a first
// line with text ends up with code 1 (left), and a document of only line ends keeps 0.
void TestConversions::writerShowTurnsIntoCodeView_data()
{
    QTest::addColumn<QString>("styled");
    QTest::addColumn<int>("firstAlignment");
    QTest::newRow("paragraph 0 becomes left") << "{3}[b:a]\rb" << 1;
    QTest::newRow("default becomes left") << "x" << 1;
    QTest::newRow("no paragraph stays") << "\r\r" << 0;
}

// With show set to true, the writer puts the HTML into the field as its plain text, so Text()
// equals clanok_kod. The first block must then be visibly left-aligned whatever its code. myxmldef
// is reset first so that no syntax definition from an earlier test is loaded.
void TestConversions::writerShowTurnsIntoCodeView()
{
    QFETCH(QString, styled);
    QFETCH(int, firstAlignment);
    ModulF::myxmldef.reset();
    sah_editfield f;
    FieldTest::build(f.document(), cr(styled));
    f.styled2html(true);
    QCOMPARE(f.Text(), f.clanok_kod);
    QCOMPARE(f.paragraphAlignment(0), firstAlignment);
    QCOMPARE(f.document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft & Qt::AlignHorizontal_Mask);
}

// Checks the code view after the switch. The field holds the HTML with no character formats, only
// the first line carries {1}, the link table is emptied unlike with show false, and no undo step
// is left behind.
void TestConversions::writerShowPlainCodeView()
{
    ModulF::myxmldef.reset();
    sah_editfield f;
    FieldTest::build(f.document(), QStringLiteral("[b:a]\rb"));
    f.vc_aa1 << QStringLiteral("x");
    f.vc_aa2 << QStringLiteral("y");
    f.styled2html(true);
    QCOMPARE(f.Text(), QStringLiteral("<p><strong>a</strong><br />\rb</p>"));
    // plain: no character formats; the first line left-aligned
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("{1}") + f.Text());
    QVERIFY(f.vc_aa1.isEmpty());
    QVERIFY(!f.Syntax()); // no definition loaded: no colouring
    QVERIFY(!f.document()->isUndoAvailable());
}

// Each row pairs HTML fed to the reader with the styled notation that must result. Tag names are
// matched without regard to case. Unclosed or malformed elements stay as literal text, and a
// "<br>" without a following line end becomes the literal text "<br />" rather than a line break.
void TestConversions::reader_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("styled");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("plain lines") << "one\\rtwo"
                                 << "one\\rtwo";
    QTest::newRow("worked example")
        << "<p>Hello <strong>world</strong><br />\\rsecond</p>\\r\\r<p class=\"p_align_center\">third</p>"
        << "Hello [b:world]\\rsecond\\r\\r{2}third";
    QTest::newRow("centred, gap, plain") << "<p class=\"p_align_center\">Title</p>\\r\\r<p>Body</p>"
                                         << "{2}Title\\r\\rBody";
    QTest::newRow("right with a break") << "<p class=\"p_align_right\">a<br />\\rb</p>"
                                        << "{3}a\\r{3}b";
    QTest::newRow("br without line end") << "a<br>b"
                                         << "a<br />b";
    // Paragraph elements not separated by a double line end merge into one line, and the alignment
    // class of the second is lost.
    QTest::newRow("elements without gap join") << "<p>a</p><p class=\"p_align_right\">b</p>"
                                               << "ab";
    QTest::newRow("capitals") << "<B>x</B>"
                              << "[b:x]";
    QTest::newRow("unclosed bold stays, later tags convert") << "<b>x <i>y</i>"
                                                             << "<b>x [i:y]";
    // Only the outer element is converted, so markup nested inside it stays as literal text within
    // the bold run.
    QTest::newRow("inner tags stay") << "<b>a <i>b</i></b>"
                                     << "[b:a <i>b</i>]";
    QTest::newRow("empty bold vanishes") << "a<b></b>b"
                                         << "ab";
    QTest::newRow("writer's link") << "<a href=\"u\" target=\"_new\">t</a>"
                                   << "[l@u:t]";
    // Only an href in double quotes with a non-empty value becomes a link. The three malformed
    // anchors stay as text, and the later well-formed one still converts.
    QTest::newRow("bad links stay, later link converts")
        << "<a href=\"\">a</a><a href='x'>b</a><a name=\"n\">c</a><a href=\"v\">d</a>"
        << "<a href=\"\">a</a><a href='x'>b</a><a name=\"n\">c</a>[l@v:d]";
    QTest::newRow("font colour") << "<font color=\"#FF0000\">r</font>"
                                 << "[#FF0000:r]";
    // A span is read as a colour only in the form "color: " with a blank and a closing semicolon.
    // The colour is stored as uppercase #RRGGBB, and the next row shows that without the blank the
    // span stays as text.
    QTest::newRow("span colour") << "<span style=\"color: #aabbcc;\">g</span>"
                                 << "[#AABBCC:g]";
    QTest::newRow("span without blank stays") << "<span style=\"color:#aabbcc\">g</span>"
                                              << "<span style=\"color:#aabbcc\">g</span>";
    QTest::newRow("colour name") << "<font color=\"red\">r</font>"
                                 << "[#000D00:r]";
    QTest::newRow("picture tags and entities stay") << "<PIC1> &amp; <PIC2_L>"
                                                    << "<PIC1> &amp; <PIC2_L>";
    QTest::newRow("custom format") << "<p class=\"vornapformat_box\">a<br />\\rb</p>"
                                   << "{0:box}a\\r{0:box}b";
    QTest::newRow("custom format without prefix") << "<p class=\"box\">a</p>"
                                                  << "{0:box}a";
    // An unregistered custom format name keeps its opening tag as text. The closing tag is still
    // consumed.
    QTest::newRow("unknown custom format stays") << "<p class=\"vornapformat_nope\">a</p>"
                                                 << "<p class=\"vornapformat_nope\">a";
    // An alignment class with surrounding blanks is not removed from the text, yet it still sets
    // the block's alignment code to 2.
    QTest::newRow("spaced alignment class stays but aligns") << "<p class=\" p_align_center \">a</p>"
                                                             << "{2}<p class=\" p_align_center \">a";
    QTest::newRow("bold across paragraphs") << "<p><strong>a</p>\\r\\r<p>b</strong></p>"
                                            << "[b:a]\\r\\r[b:b]";
    QTest::newRow("LF taken as line end") << "<p>a<br />\nb</p>"
                                          << "a\\rb";
    // Each of the two noncharacters is removed from the text, and the blocks on both sides keep
    // their alignments.
    for (const char16_t marker : {u'\uFDD0', u'\uFDD1'})
        QTest::addRow("U+%04X dropped", unsigned(marker)) << QString(
            "<p class=\"p_align_center\">a" + QString(QChar(marker)) + "b</p>\\r\\r<p class=\"p_align_right\">c</p>")
                                                          << "{2}ab\\r\\r{3}c";
    // A Unicode line or paragraph separator is read as a line end, so the centred element becomes
    // two lines that both carry {2}.
    for (const QChar sep : {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        QTest::addRow("U+%04X taken as line end", sep.unicode())
            << QString("<p class=\"p_align_center\">a" + QString(sep) + "b</p>\\r\\r<p class=\"p_align_right\">c</p>")
            << "{2}a\\r{2}b\\r\\r{3}c";
}

// Reading must leave clanok_kod unchanged. It must also leave the field's range lists empty,
// because the formats go onto the document characters, and give every fragment a point size of 12.
void TestConversions::reader()
{
    QFETCH(QString, html);
    QFETCH(QString, styled);
    sah_editfield f;
    f.clanok_kod = cr(html);
    f.html2styled();
    QCOMPARE(FieldTest::describe(f.document()), cr(styled));
    QCOMPARE(f.clanok_kod, cr(html));
    QVERIFY(f.vc_b_start.isEmpty() && f.vc_a_link.isEmpty() && f.vc_align_align.isEmpty());
    // text size 12 everywhere
    for (QTextBlock b = f.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QCOMPARE(it.fragment().charFormat().fontPointSize(), 12.0);
}

// Reading fills the link table with each anchor's text and its address kept untrimmed. It also
// records the custom class under "*1*", the zero-based number of its paragraph element between
// stars, here the second element.
void TestConversions::readerLinkTableAndStyleClasses()
{
    sah_editfield f;
    f.clanok_kod =
        QStringLiteral("<p><a href=\" u \">t</a> <a href=\"v\">t</a></p>\r\r<p class=\"vornapformat_quote\">q</p>");
    f.html2styled();
    QCOMPARE(f.vc_aa1, (QStringList{QStringLiteral("t"), QStringLiteral("t")}));
    QCOMPARE(f.vc_aa2, (QStringList{QStringLiteral(" u "), QStringLiteral("v")}));
    QCOMPARE(f.vc_align_styleclass.value(QStringLiteral("*1*")), QStringLiteral("vornapformat_quote"));
    QCOMPARE(f.vc_align_styleclass.size(), 1);

    // a link to another article as the editor inserts it gains the target when written
    f.clanok_kod = QStringLiteral("<p>see <a href=\"##ARTICLE#12###glang#xx\">Title</a> </p>");
    // An article link is stored in the table as given, with no target. Writing it again adds
    // target="_new" and keeps the trailing blank inside the element.
    f.html2styled();
    QCOMPARE(f.vc_aa2, QStringList{QStringLiteral("##ARTICLE#12###glang#xx")});
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p>see <a href=\"##ARTICLE#12###glang#xx\" target=\"_new\">Title</a> </p>"));
}

// Enter after a bold word, or a line selected with its line end and made bold:
// the line end carries the format, yet the blank line after it stays a break
// between paragraph elements, and the next element keeps its format.
void TestConversions::paragraphBreakAfterFormattedLineEnd_data()
{
    QTest::addColumn<QString>("styled");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("readBack");
    // "Title" and its line end are bold, and a second, plain line end follows. The writer still
    // closes the element at the double line end, and reading back leaves the format off the line
    // end.
    QTest::newRow("bold title, centred body")
        << "[b:Title\\r]\\r{2}Body"
        << "<p><strong>Title</strong></p>\\r\\r<p class=\"p_align_center\">Body</p>"
        << "[b:Title]\\r\\r{2}Body";
    QTest::newRow("custom format after a bold line")
        << "[b:Title\\r]\\r{0:box}Body"
        << "<p><strong>Title</strong></p>\\r\\r<p class=\"vornapformat_box\">Body</p>"
        << "[b:Title]\\r\\r{0:box}Body";
    QTest::newRow("colour over three line ends") << "[#FF0000:a\\r\\r\\r]{3}[#FF0000:b]"
                                                 << "<p><font color=\"#FF0000\">a</font></p>\\r\\r<p "
                                                    "class=\"p_align_right\"><font color=\"#FF0000\">b</font></p>"
                                                 << "[#FF0000:a]\\r\\r{3}[#FF0000:b]";
    QTest::newRow("link over a break keeps its address")
        << "[l@u:x\\r\\ry]"
        << "<p><a href=\"u\" target=\"_new\">x</a></p>\\r\\r<p><a href=\"u\" target=\"_new\">y</a></p>"
        << "[l@u:x]\\r\\r[l@u:y]";
    // With only one line end, the formatted line end stays inside <strong> as a <br />, and the
    // plain "b" follows in the same element.
    QTest::newRow("a lone line end stays inside") << "[b:a\\r]b"
                                                  << "<p><strong>a<br />\\r</strong>b</p>"
                                                  << "[b:a]\\rb";
}

// Writes the built document, compares the HTML, then reads it back and compares the notation with
// the readBack column rather than the input.
void TestConversions::paragraphBreakAfterFormattedLineEnd()
{
    QFETCH(QString, styled);
    QFETCH(QString, html);
    QFETCH(QString, readBack);
    sah_editfield f;
    FieldTest::build(f.document(), cr(styled));
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, cr(html));
    f.html2styled();
    QCOMPARE(FieldTest::describe(f.document()), cr(readBack));
}

// setText keeps the two noncharacters in the document, giving three blocks: the "a…b" line, the
// blank line and the "c" line. Text() must return the content without them.
void TestConversions::frameMarkersInCodeView()
{
    sah_editfield f;
    f.setText(QString("<p>a") + QChar(0xFDD0) + "b" + QChar(0xFDD1) + "</p>\r\r<p class=\"p_align_right\">c</p>");
    QCOMPARE(f.document()->blockCount(), 3);
    QCOMPARE(f.Text(), QStringLiteral("<p>ab</p>\r\r<p class=\"p_align_right\">c</p>"));
}

// Inputs that each exercise one group of reader rules, from normalised writer output to malformed
// markup and an empty string.
void TestConversions::roundTripIsStable_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("writer output")
        << "<p>Hello <strong>world</strong><br />\\rsecond</p>\\r\\r<p class=\"p_align_center\">"
           "<font color=\"#FF0000\">Red</font> <a href=\"x\" target=\"_new\">l</a></p>";
    QTest::newRow("reader variants") << "<P>a <B>b</B> <i>c</i> <span style=\"color: #00ff00;\">d</span><br>\\re</P>";
    QTest::newRow("blank lines") << "\\r\\r\\r<p>a</p>\\r\\r\\r\\r\\r<p>b</p>\\r\\r";
    QTest::newRow("article link") << " <a href=\"##ARTICLE#12###glang#xx\">Title</a> ";
    QTest::newRow("custom and alignment")
        << "<p class=\"vornapformat_box\">a</p>\\r\\r<p class=\"p_align_right\">b<br />\\rc</p>";
    QTest::newRow("bold across paragraphs") << "<p><strong>a</p>\\r\\r<p>b</strong></p>";
    QTest::newRow("malformed") << "<b>x <a href=''>y</a> <font color=\"\">z</font> <p class=\"odd\">w";
    QTest::newRow("empty") << "";
}

// The first read and write may normalise the input, for example "<B>" to "<strong>". A second pass
// over that result must return exactly the same HTML.
void TestConversions::roundTripIsStable()
{
    QFETCH(QString, html);
    sah_editfield f;
    f.clanok_kod = cr(html);
    f.html2styled();
    f.styled2html(false);
    const QString first = f.clanok_kod;
    f.html2styled();
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, first);
}

namespace {
// The alphabet has twelve entries, three of them line ends, so about a quarter of the picks start
// new lines. About one pick in forty adds a picture tag instead, so len counts picks, not
// characters.
QString randomText(QRandomGenerator &g, int len)
{
    static const QString alphabet = QStringLiteral("ab c\"&;#'\r\r\r");
    QString s;
    for (int i = 0; i < len; ++i) {
        if (g.bounded(40) == 0)
            s += QStringLiteral("<PIC3_L>");
        else
            s += alphabet[g.bounded(int(alphabet.size()))];
    }
    return s;
}
} // namespace

// Runs 300 random documents from a fixed seed, so any failure can be reproduced. Each document's
// writer output is compared with referenceCompose, and both its writer output and a random tag mix
// are compared through read and referenceRead.
void TestConversions::sweepsEqualLiteralAlgorithms()
{
    QRandomGenerator g(20261213);
    const QStringList formats{QStringLiteral("box"), QStringLiteral("Quote")};
    for (int doc = 0; doc < 300; ++doc) {
        // writer: random text, disjoint ranges of all kinds, random line formats
        const QString text = randomText(g, int(g.bounded(1, 120)));
        FieldRanges r;
        QList<ArticleHtml::Range> ranges;
        int p = 0;
        // Ranges are placed left to right, with a gap of 0 to 5 and a length of 1 to 7. The loop
        // stops at the first range that would pass the end of the text, so the ranges never
        // overlap and stay in order.
        while (p < text.size()) {
            p += int(g.bounded(0, 6));
            const int len = int(g.bounded(1, 8));
            if (p + len > text.size())
                break;
            const Kind k = Kind(1 + g.bounded(4));
            QString v;
            if (k == Kind::Colour)
                v = ArticleHtml::colourValue(QColor::fromRgb(g.generate()));
            // Link addresses are either "#" or one containing double quotes, which also exercises
            // how the writer handles quotes in an address.
            if (k == Kind::Link)
                v = g.bounded(2) ? QStringLiteral("#") : QStringLiteral("http://x/\"q\"");
            ranges << ArticleHtml::Range{p, p + len, k, v};
            ArticleHtml::appendRange(r, ranges.last());
            p += len;
        }
        QList<ArticleHtml::LineFormat> lines;
        // One LineFormat per line, so a text with n line ends needs n+1 entries. Codes run from 0
        // to 3, and about one line in five also names "box".
        for (int i = 0; i <= text.count(u'\r'); ++i)
            lines << ArticleHtml::LineFormat{int(g.bounded(4)), g.bounded(5) == 0 ? QStringLiteral("box") : QString()};
        QMap<QString, QString> styleclass;
        ArticleHtml::recordBlocks(text, ranges, lines, r.vc_align_align, styleclass);
        // Each conversion starts from its own copy of the same ranges, so neither sees changes the
        // other makes.
        FieldRanges fast = r;
        const QString expected = FieldTest::referenceCompose(text, r, styleclass);
        const QString html = ArticleHtml::compose(text, fast, styleclass);
        // Prints the failing text and both outputs before QCOMPARE stops the test, since a single
        // random case is otherwise hard to inspect.
        if (html != expected)
            qWarning() << text << html << expected;
        QCOMPARE(html, expected);

        // reader: the writer's output with reader variants and stray tags mixed in
        static const QStringList tags{QStringLiteral("<p>"),
                                      QStringLiteral("</p>"),
                                      QStringLiteral("<p class=\"p_align_center\">"),
                                      QStringLiteral("<p class=\" p_align_right \">"),
                                      QStringLiteral("<p class=\"vornapformat_box\">"),
                                      QStringLiteral("<p class=\"VornapFormat_quote\">"),
                                      QStringLiteral("<p class=\"vornapformat_x\">"),
                                      QStringLiteral("<br />"),
                                      QStringLiteral("<br>"),
                                      QStringLiteral("<BR>"),
                                      QStringLiteral("<b>"),
                                      QStringLiteral("</b>"),
                                      QStringLiteral("<STRONG>"),
                                      QStringLiteral("</strong>"),
                                      QStringLiteral("<i>"),
                                      QStringLiteral("</I>"),
                                      QStringLiteral("<em>"),
                                      QStringLiteral("</em>"),
                                      QStringLiteral("<font color=\"#FF0000\">"),
                                      QStringLiteral("<font color=\"\">"),
                                      QStringLiteral("</font>"),
                                      QStringLiteral("<span style=\"color: #00ff00;\">"),
                                      QStringLiteral("<span style=\"color:#0f0\">"),
                                      QStringLiteral("</span>"),
                                      QStringLiteral("<a href=\"u1\" target=\"_new\">"),
                                      QStringLiteral("<a href=\"\">"),
                                      QStringLiteral("<a href='x'>"),
                                      QStringLiteral("<a name=\"x\">"),
                                      QStringLiteral("</a>")};
        // The mix has 1 to 39 pieces. Each piece is either a tag from the list or random text of
        // up to five picks, so tags can end up unbalanced and in any order.
        QString mixed;
        const int pieces = int(g.bounded(1, 40));
        for (int i = 0; i < pieces; ++i) {
            if (g.bounded(2))
                mixed += tags[g.bounded(int(tags.size()))];
            else
                mixed += randomText(g, int(g.bounded(0, 6)));
        }
        // the writer's HTML read and written again is stable after the first pass
        // (stray markup is not: text left over from it may read as markup later)
        {
            // Only the writer's own HTML is held to the two-pass stability check, because stray
            // markup in mixed can leave text that a later pass reads as markup.
            const QString &input = html;
            sah_editfield f;
            f.clanok_kod = input;
            f.html2styled();
            f.styled2html(false);
            const QString first = f.clanok_kod;
            f.html2styled();
            f.styled2html(false);
            if (f.clanok_kod != first)
                qWarning() << input << first << f.clanok_kod;
            QCOMPARE(f.clanok_kod, first);
        }
        // Both inputs must give the same text, the same start and end lists for every range kind,
        // the same link addresses and texts from both readers, and one line format per line.
        for (const QString &input : {html, mixed}) {
            const ArticleHtml::ReadResult a = ArticleHtml::read(input, formats);
            const ArticleHtml::ReadResult b = FieldTest::referenceRead(input, formats);
            if (a.text != b.text)
                qWarning() << input;
            QCOMPARE(a.text, b.text);
            QCOMPARE(a.ranges.vc_b_start, b.ranges.vc_b_start);
            QCOMPARE(a.ranges.vc_b_end, b.ranges.vc_b_end);
            QCOMPARE(a.ranges.vc_i_start, b.ranges.vc_i_start);
            QCOMPARE(a.ranges.vc_i_end, b.ranges.vc_i_end);
            QCOMPARE(a.ranges.vc_color_start, b.ranges.vc_color_start);
            QCOMPARE(a.ranges.vc_color_color, b.ranges.vc_color_color);
            QCOMPARE(a.ranges.vc_a_start, b.ranges.vc_a_start);
            QCOMPARE(a.ranges.vc_a_end, b.ranges.vc_a_end);
            QCOMPARE(a.ranges.vc_a_link, b.ranges.vc_a_link);
            QCOMPARE(a.linkTexts, b.linkTexts);
            QCOMPARE(a.lines.size(), a.text.count(u'\r') + 1);
        }
    }
}

// Flags with the _bool suffix mark ranges whose tags count as already inserted. taglen adds their
// tag lengths to a base that is 1 when nothing is flagged.
void TestConversions::taglenCountsInsertedTags()
{
    FieldRanges r;
    ArticleHtml::appendRange(r, {0, 2, Kind::Bold, {}});
    ArticleHtml::appendRange(r, {4, 6, Kind::Colour, QStringLiteral("#FF0000")});
    ArticleHtml::appendRange(r, {8, 9, Kind::Link, QStringLiteral("ab")});
    QCOMPARE(ArticleHtml::taglen(r, 8, 9), 1);
    r.vc_b_bool[0] = true;
    r.vc_color_bool[0] = true;
    // <strong></strong> = 17, <font color="#FF0000"></font> = 22 + 7
    QCOMPARE(ArticleHtml::taglen(r, 8, 9), 1 + 17 + 29);
    // At position 3, the flagged bold range (0 to 2) is counted but the colour range starting at 4
    // is not.
    QCOMPARE(ArticleHtml::taglen(r, 3, 3), 1 + 17);
    r.vc_a_bool[0] = true;
    // The link tag with address "ab" is '<a href="ab" target="_new">', 27 characters, plus "</a>",
    // 4.
    QCOMPARE(ArticleHtml::taglen(r, 10, 10), 1 + 17 + 29 + 27 + 4);
}

// ScriptedResponder answers dialogs with the pushed responses in order and records each dialog
// shown. Selecting 1 to 4 in "ab[b:cd]ef" bolds "bcd". A second urobBold leaves it bold, so the
// command does not toggle.
void TestConversions::commands()
{
    sah_editfield f;
    Dialogs::ScriptedResponder dialogs;
    FieldTest::build(f.document(), QStringLiteral("ab[b:cd]ef"));
    QTextCursor c(f.document());
    c.setPosition(1);
    c.setPosition(4, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.urobBold();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("a[b:bcd]ef"));
    f.urobBold();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("a[b:bcd]ef"));

    c.setPosition(4);
    c.setPosition(6, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.urobItalic();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("a[b:bcd][i:ef]"));

    // colour picker cancelled, then confirmed
    dialogs.push(Dialogs::Response{}); // no colour: cancelled
    f.urobFarbu();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("a[b:bcd][i:ef]"));
    QCOMPARE(dialogs.shown.last().kind, Dialogs::Kind::Colour);
    QCOMPARE(dialogs.shown.last().colour, QColor(0, 0, 0));
    Dialogs::Response red;
    red.colour = QColor(255, 0, 0);
    dialogs.push(red);
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.urobFarbu();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("[#FF0000:a][b:bcd][i:ef]"));

    // clear formatting on part of the text
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.urobBezFormatu();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("abc[b:d][i:ef]"));
    // nothing selected: nothing changes
    c.setPosition(4);
    f.setTextCursor(c);
    f.urobBezFormatu();
    f.urobBold();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("abc[b:d][i:ef]"));
    QVERIFY(!f.document()->isUndoAvailable());

    // bold and its removal over a line end: the line end goes with the selection
    f.setText(QStringLiteral("a\rb"));
    c = QTextCursor(f.document());
    c.select(QTextCursor::Document);
    f.setTextCursor(c);
    f.urobBold();
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p><strong>a<br />\rb</strong></p>"));
    f.urobBezFormatu();
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p>a<br />\rb</p>"));
}

// vlozlinku takes the address from relativelinkadresa, puts it on the selected characters and
// appends the text and address to the link table. Two equal texts therefore keep their own
// addresses, A and B.
void TestConversions::linkCommandKeepsAddressOnCharacters()
{
    sah_editfield f;
    f.setText(QStringLiteral("go here and here"));
    QTextCursor c(f.document());
    c.setPosition(3);
    c.setPosition(7, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.relativelinkadresa = QStringLiteral("A");
    f.vlozlinku();
    c.setPosition(12);
    c.setPosition(16, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.relativelinkadresa = QStringLiteral("B");
    f.vlozlinku();
    QCOMPARE(f.vc_aa1, (QStringList{QStringLiteral("here"), QStringLiteral("here")}));
    QCOMPARE(f.vc_aa2, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // fixing a typo inside a link keeps its address
    c.setPosition(14);
    c.insertText(QStringLiteral("e"));
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p>go <a href=\"A\" target=\"_new\">here</a> and "
                                          "<a href=\"B\" target=\"_new\">heere</a></p>"));
    // removing the formatting of part of a link leaves the rest linked, the table unchanged
    c.setPosition(3);
    c.setPosition(5, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.urobBezFormatu();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("go he[l@A:re] and [l@B:heere]"));
    QCOMPARE(f.vc_aa1.size(), 2);
}

// With no address, the table entry is an empty string and the writer falls back to "#". After
// reading back, "#" sits on the characters as the address.
void TestConversions::linkWithoutAddressStaysALink()
{
    sah_editfield f;
    f.setText(QStringLiteral("see this"));
    QTextCursor c(f.document());
    c.setPosition(4);
    c.setPosition(8, QTextCursor::KeepAnchor);
    f.setTextCursor(c);
    f.vlozlinku(); // no address given
    QCOMPARE(f.vc_aa1, QStringList{QStringLiteral("this")});
    QCOMPARE(f.vc_aa2, QStringList{QString()});
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, QStringLiteral("<p>see <a href=\"#\" target=\"_new\">this</a></p>"));
    f.html2styled();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("see [l@#:this]"));
}

// Each row gives the notation, the caret position, the alignment code and the custom name passed
// to urobParagraph, and the notation that must result.
void TestConversions::paragraphCommand_data()
{
    QTest::addColumn<QString>("styled");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Caret 6 is the end of line "b" (x at 0, blank line at 2, a at 3, b at 5). The whole element
    // a/b/c gets code 2, and the elements around it are untouched.
    QTest::newRow("middle line of a block") << "{3}x\\r\\ra\\rb\\rc\\r\\ry" << 6 << 2 << ""
                                            << "{3}x\\r\\r{2}a\\r{2}b\\r{2}c\\r\\ry";
    QTest::newRow("caret after last char") << "ab\\r\\rc" << 2 << 3 << ""
                                           << "{3}ab\\r\\rc";
    // Caret 5 is at "c" (blank line at 2, b at 3, c at 5). The last element, b and c, takes code 1
    // through to the end.
    QTest::newRow("last block to the end") << "a\\r\\rb\\rc" << 5 << 1 << ""
                                           << "a\\r\\r{1}b\\r{1}c";
    // Code 4 is out of range, so the custom format stays.
    QTest::newRow("out of range changes nothing") << "{0:box}a" << 0 << 4 << ""
                                                  << "{0:box}a";
    QTest::newRow("blank name removes custom") << "{0:box}a" << 0 << 0 << "  "
                                               << "a";
    QTest::newRow("custom on right block") << "{3}a" << 0 << 0 << "box"
                                           << "{0:box}a";
    // This row uses real line ends. The name " box " is stored with its blanks on both lines of
    // the element.
    QTest::newRow("custom name kept untrimmed") << "{3}a\rb" << 0 << 0 << " box "
                                                << "{0: box }a\r{0: box }b";
    QTest::newRow("centre removes custom") << "{0:box}a" << 1 << 2 << ""
                                           << "{2}a";
    // Caret 2 is on the first of two blank lines (a at 0, blanks at 2 and 3, b at 4). The command
    // applies to the next element, "b".
    QTest::newRow("empty line takes next block") << "a\\r\\r\\rb" << 2 << 3 << ""
                                                 << "a\\r\\r\\r{3}b";
}

// Besides the notation, checks that the block at the caret shows the visible alignment that
// StyledDocument::visibleAlignment derives from its code.
void TestConversions::paragraphCommand()
{
    QFETCH(QString, styled);
    QFETCH(int, caret);
    QFETCH(int, alignment);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    sah_editfield f;
    FieldTest::build(f.document(), cr(styled));
    QTextCursor c(f.document());
    c.setPosition(caret);
    f.setTextCursor(c);
    f.urobParagraph(alignment, name);
    QCOMPARE(FieldTest::describe(f.document()), cr(expected));
    // visible alignment follows the code
    const int code = f.paragraphAlignment(f.document()->findBlock(caret).blockNumber());
    QCOMPARE(f.document()->findBlock(caret).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             StyledDocument::visibleAlignment(code) & Qt::AlignHorizontal_Mask);
}

// Caret 8 is inside "second" (blank line at 6, "second" from 7), so code 0 with "quote" goes to
// the second paragraph element, key "*1*". Writing, reading and writing again must give the same
// HTML.
void TestConversions::customFormatSurvivesRoundTrip()
{
    sah_editfield f;
    f.setText(QStringLiteral("first\r\rsecond\rmore"));
    QTextCursor c(f.document());
    c.setPosition(8);
    f.setTextCursor(c);
    f.urobParagraph(0, QStringLiteral("quote"));
    QCOMPARE(f.vc_align_styleclass.value(QStringLiteral("*1*")), QStringLiteral("vornapformat_quote"));
    f.styled2html(false);
    const QString html = QStringLiteral("<p>first</p>\r\r<p class=\"vornapformat_quote\">second<br />\rmore</p>");
    QCOMPARE(f.clanok_kod, html);
    f.html2styled();
    QCOMPARE(FieldTest::describe(f.document()), QStringLiteral("first\r\r{0:quote}second\r{0:quote}more"));
    f.styled2html(false);
    QCOMPARE(f.clanok_kod, html);
}

// Supplies main(), which runs every test slot of TestConversions.
QTEST_MAIN(TestConversions)
#include "tst_conversions.moc"
