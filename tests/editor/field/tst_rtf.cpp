/*
 * Exercises the RTF reader and writer against QTextDocument. A styled document is written, checked
 * to be 7-bit, read back and compared run by run, and also handed to the external unrtf tool.
 * Fixture files cover code pages, skipped destinations and deep nesting. Generated inputs of 25000
 * and 100000 paragraphs check that reading cost grows about linearly. Truncated, mutated and
 * oversized inputs check that the reader fails or drops data without crashing. Helpers build
 * character formats, load fixtures, read through a cursor at a document's start and measure thread
 * CPU time.
 */
#include "rtf.h"
#include "styleddocument.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <ctime>

namespace {

// Sets all three flags explicitly, so a format read back is compared against Normal weight and
// false italic and underline rather than unset properties; the foreground defaults to black.
QTextCharFormat fmt(bool b, bool i, bool u, QColor c = Qt::black)
{
    QTextCharFormat f;
    f.setFontWeight(b ? QFont::Bold : QFont::Normal);
    f.setFontItalic(i);
    f.setFontUnderline(u);
    f.setForeground(c);
    return f;
}

QByteArray fixture(const char *name)
{
    // VORNA_FIXTURES_DIR must be a string literal, since it is pasted in front of "/rtf/" at
    // compile time; the name is appended as Latin-1.
    QFile f(QStringLiteral(VORNA_FIXTURES_DIR "/rtf/") + QLatin1String(name));
    // qFatal ends the whole process, so a missing fixture stops every test instead of failing one
    // row.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

QString readText(const QByteArray &data, QTextDocument &doc, bool *ok = nullptr)
{
    // A cursor on a fresh document sits at position 0, so the read text fills the document from
    // its start.
    QTextCursor c(&doc);
    const bool r = Rtf::read(data, c);
    // The parse result is stored only when a pointer is given; the plain text is returned either
    // way, including whatever a failed read left behind.
    if (ok)
        *ok = r;
    return doc.toPlainText();
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    // Thread CPU time leaves out time spent waiting or in other threads, so the ratio in
    // manyParagraphs depends less on machine load than wall time would.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For example, 2 s and 500000 ns give 2000 + 0.5 = 2000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QByteArray paragraphs(int n, const QByteArray &line)
{
    QByteArray d = "{\\rtf1\\ansi ";
    // Reserves the header, n copies of line and the closing brace up front, so the loop appends
    // without reallocating; 100000 lines of 6 bytes come to about 600 KB.
    d.reserve(d.size() + n * line.size() + 1);
    for (int i = 0; i < n; ++i)
        d += line;
    return d + '}';
}

} // namespace

class TestRtf : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip()
    {
        QTextDocument doc;
        QTextCursor c(&doc);
        // The runs cover "plain " at positions 0 to 6, "bold" at 6 to 10, and the italic run at 10
        // to 20, whose braces and backslash the writer has to escape.
        c.insertText(QStringLiteral("plain "), fmt(false, false, false));
        c.insertText(QStringLiteral("bold"), fmt(true, false, false));
        c.insertText(QStringLiteral(" it{a}lic\\"), fmt(false, true, false));
        c.insertBlock();
        c.insertText(QStringLiteral("červená ☺"), fmt(false, false, true, QColor(200, 10, 5)));
        // Gives the second block alignment code 2, which is checked again on the read-back copy.
        StyledDocument::setBlockFormat(&doc, 1, 2, QString());
        const QByteArray rtf = Rtf::write(&doc);
        // Every byte must be below 128, so the non-ASCII text of the second block has to leave as
        // escapes.
        for (char ch : rtf)
            QVERIFY(uchar(ch) < 128);

        QTextDocument back;
        bool ok = false;
        QCOMPARE(readText(rtf, back, &ok), doc.toPlainText());
        QVERIFY(ok);
        QTextBlock b1 = back.firstBlock().next();
        QCOMPARE(b1.blockFormat().intProperty(StyledDocument::AlignCode), 2);
        QTextCursor probe(&back);
        // charFormat is the format of the character before the cursor: at 8 that is the 'o' of
        // "bold", and at 13 it is the 't' of "italic".
        probe.setPosition(8);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(13);
        QVERIFY(probe.charFormat().fontItalic());
        // Two past the block start, the character before the cursor is 'e', the second character
        // of the underlined red run.
        probe.setPosition(b1.position() + 2);
        QVERIFY(probe.charFormat().fontUnderline());
        QCOMPARE(probe.charFormat().foreground().color(), QColor(200, 10, 5));

        // another reader takes what we write
        const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
        // An absent unrtf fails the test rather than skipping it, so a machine without the tool
        // cannot pass unnoticed.
        QVERIFY2(!unrtf.isEmpty(), "unrtf is not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("out.rtf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(rtf);
        f.close();
        QProcess p;
        p.start(unrtf, {QStringLiteral("--text"), f.fileName()});
        // Waits at most 10 seconds; a tool that hangs fails the test.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        // unrtf prints in the local 8-bit encoding; only the ASCII first line is searched for, so
        // the encoding of the rest does not matter.
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("plain bold it{a}lic\\")), qPrintable(out));
    }

    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("code page 1250, \\u with \\uc") << "cp1250.rtf" << QString::fromUtf8("Tuša červená\nČeskášx\n");
        QTest::newRow("picture, object, binary skipped") << "picture.rtf"
                                                         << "text before after\n";
        QTest::newRow("deep nesting") << "deep.rtf"
                                      << "start  end";
    }

    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QTextDocument doc;
        bool ok = false;
        // The file name goes through toLatin1 for fixture(), so row names must be plain ASCII.
        QCOMPARE(readText(fixture(file.toLatin1().constData()), doc, &ok), text);
        QVERIFY(ok);
        // Only the code-page fixture has formats to check: alignment 2 on the first block, bold on
        // the second character and red on the seventh.
        if (file == QLatin1String("cp1250.rtf")) {
            QCOMPARE(doc.firstBlock().blockFormat().intProperty(StyledDocument::AlignCode), 2);
            QTextCursor probe(&doc);
            probe.setPosition(2);
            QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
            probe.setPosition(7);
            QCOMPARE(probe.charFormat().foreground().color(), QColor(255, 0, 0));
        }
    }

    // Many paragraphs: every one becomes a line with its alignment, and the
    // work grows with the input, not faster (four times the paragraphs may
    // cost at most twelve times the CPU time, the best of three runs each; the
    // document's own tree of blocks grows a little faster than its size, a
    // reader that went back over its output would take sixteen times).
    void manyParagraphs_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::newRow("empty paragraphs") << QByteArray("\\par\r\n") << QString() << 0;
        QTest::newRow("short lines") << QByteArray("x\\par ") << QStringLiteral("x") << 0;
        QTest::newRow("centred, bold and plain")
            << QByteArray("\\pard\\qc {\\b a}b\\par\n") << QStringLiteral("ab") << 2;
    }

    void manyParagraphs()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QFETCH(int, alignment);
        const int n = 25000;
        // Each slot starts huge, so the first run's time always becomes the minimum; keeping the
        // best of three runs filters out pauses caused by other work.
        double cost[2] = {1e18, 1e18};
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 2; ++k) {
                // k selects 25000 or 100000 paragraphs.
                const int count = k ? 4 * n : n;
                const QByteArray data = paragraphs(count, line);
                QTextDocument doc;
                // Undo is turned off so the undo stack adds no cost of its own to the timing.
                doc.setUndoRedoEnabled(false);
                QTextCursor c(&doc);
                const double start = threadCpuMs();
                QVERIFY(Rtf::read(data, c));
                cost[k] = std::min(cost[k], threadCpuMs() - start);
                // Content is checked on the first round only; later rounds only time the read.
                if (round == 0) {
                    // Each \par closes a block, and the text after the last one forms one more
                    // empty block, so 25000 lines give 25001 blocks.
                    QCOMPARE(doc.blockCount(), count + 1);
                    QTextBlock b = doc.findBlockByNumber(count / 2);
                    QCOMPARE(b.text(), text);
                    QCOMPARE(b.blockFormat().intProperty(StyledDocument::AlignCode), alignment);
                    QCOMPARE(doc.lastBlock().text(), QString());
                    if (!text.isEmpty()) {
                        QTextCursor probe(b);
                        // One past the block start probes its first character, which in the
                        // centred row is the 'a' of {\b a} and must be bold; rows without "\b "
                        // must be normal.
                        probe.setPosition(b.position() + 1);
                        QCOMPARE(probe.charFormat().fontWeight(),
                                 int(line.contains("\\b ") ? QFont::Bold : QFont::Normal));
                    }
                }
            }
        }
        qInfo("%d paragraphs: %.1f ms of CPU time, %d: %.1f ms", n, cost[0], 4 * n, cost[1]);
        // With best times of 40 ms and 300 ms the check passes, since 480 ms is allowed; a reader
        // sixteen times slower would need 640 ms and fail.
        QVERIFY2(cost[1] <= 12 * cost[0], qPrintable(QStringLiteral("%1 ms against %2 ms").arg(cost[1]).arg(cost[0])));
    }

    // Line ends inside the text (as \'0d or \u8232) are line ends of the field,
    // and the document's frame bounds are dropped.
    void lineEndsInText()
    {
        QTextDocument doc;
        QCOMPARE(readText("{\\rtf1 a\\'0db\\u8232?c\\u8233?d\\u64976?e}", doc), QStringLiteral("a\nb\nc\nde"));
        QCOMPARE(doc.blockCount(), 4);
    }

    void hostile()
    {
        QTextDocument doc;
        bool ok = true;
        // Input without the RTF header is rejected, and nothing is inserted into the document.
        readText("plain text, no rtf", doc, &ok);
        QVERIFY(!ok);
        QVERIFY(doc.isEmpty());
        Rtf::ReadLimits small;
        // A 10-byte limit against an 18-byte input, so the read must fail and give a reason.
        small.maxBytes = 10;
        QTextCursor c(&doc);
        QString why;
        QVERIFY(!Rtf::read("{\\rtf1 0123456789}", c, &why, small));
        QVERIFY(!why.isEmpty());
        // truncated and random input never crashes
        const QByteArray base = fixture("cp1250.rtf");
        // The fixed seed 7 produces the same 300 inputs on every run, so a crash can be
        // reproduced.
        QRandomGenerator g(7);
        for (int i = 0; i < 300; ++i) {
            // Keeps a random prefix shorter than the fixture, then overwrites up to five random
            // bytes with random values; each read's result is ignored, because only the absence of
            // a crash is checked.
            QByteArray d = base.left(int(g.bounded(base.size())));
            for (int k = 0; k < 5; ++k)
                if (!d.isEmpty())
                    d[int(g.bounded(d.size()))] = char(g.bounded(256));
            QTextDocument junk;
            QTextCursor jc(&junk);
            // The "{\\rtf1" prefix lets every input pass the header check and reach the parser,
            // even when the kept prefix is empty.
            Rtf::read("{\\rtf1" + d, jc);
        }
        QTextDocument tail;
        // \bin claims far more bytes than follow; the reader must stop at the end of the data and
        // keep only the "a" before it.
        readText("{\\rtf1 a\\bin999999999 xyz}", tail);
        QCOMPARE(tail.toPlainText(), QStringLiteral("a"));
        readText("{\\rtf1 \\u-3913?\\u99999999999 \\'zz\\'4}", tail);
    }
};

QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
