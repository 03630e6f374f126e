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

namespace {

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
    QFile f(QStringLiteral(VORNA_FIXTURES_DIR "/rtf/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

QString readText(const QByteArray &data, QTextDocument &doc, bool *ok = nullptr)
{
    QTextCursor c(&doc);
    const bool r = Rtf::read(data, c);
    if (ok)
        *ok = r;
    return doc.toPlainText();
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
        c.insertText(QStringLiteral("plain "), fmt(false, false, false));
        c.insertText(QStringLiteral("bold"), fmt(true, false, false));
        c.insertText(QStringLiteral(" it{a}lic\\"), fmt(false, true, false));
        c.insertBlock();
        c.insertText(QStringLiteral("červená ☺"), fmt(false, false, true, QColor(200, 10, 5)));
        StyledDocument::setBlockFormat(&doc, 1, 2, QString());
        const QByteArray rtf = Rtf::write(&doc);
        for (char ch : rtf)
            QVERIFY(uchar(ch) < 128);

        QTextDocument back;
        bool ok = false;
        QCOMPARE(readText(rtf, back, &ok), doc.toPlainText());
        QVERIFY(ok);
        QTextBlock b1 = back.firstBlock().next();
        QCOMPARE(b1.blockFormat().intProperty(StyledDocument::AlignCode), 2);
        QTextCursor probe(&back);
        probe.setPosition(8);
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(13);
        QVERIFY(probe.charFormat().fontItalic());
        probe.setPosition(b1.position() + 2);
        QVERIFY(probe.charFormat().fontUnderline());
        QCOMPARE(probe.charFormat().foreground().color(), QColor(200, 10, 5));

        // another reader takes what we write
        const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
        QVERIFY2(!unrtf.isEmpty(), "unrtf is not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("out.rtf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(rtf);
        f.close();
        QProcess p;
        p.start(unrtf, {QStringLiteral("--text"), f.fileName()});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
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
        QCOMPARE(readText(fixture(file.toLatin1().constData()), doc, &ok), text);
        QVERIFY(ok);
        if (file == QLatin1String("cp1250.rtf")) {
            QCOMPARE(doc.firstBlock().blockFormat().intProperty(StyledDocument::AlignCode), 2);
            QTextCursor probe(&doc);
            probe.setPosition(2);
            QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
            probe.setPosition(7);
            QCOMPARE(probe.charFormat().foreground().color(), QColor(255, 0, 0));
        }
    }

    void hostile()
    {
        QTextDocument doc;
        bool ok = true;
        readText("plain text, no rtf", doc, &ok);
        QVERIFY(!ok);
        QVERIFY(doc.isEmpty());
        Rtf::ReadLimits small;
        small.maxBytes = 10;
        QTextCursor c(&doc);
        QString why;
        QVERIFY(!Rtf::read("{\\rtf1 0123456789}", c, &why, small));
        QVERIFY(!why.isEmpty());
        // truncated and random input never crashes
        const QByteArray base = fixture("cp1250.rtf");
        QRandomGenerator g(7);
        for (int i = 0; i < 300; ++i) {
            QByteArray d = base.left(int(g.bounded(base.size())));
            for (int k = 0; k < 5; ++k)
                if (!d.isEmpty())
                    d[int(g.bounded(d.size()))] = char(g.bounded(256));
            QTextDocument junk;
            QTextCursor jc(&junk);
            Rtf::read("{\\rtf1" + d, jc);
        }
        QTextDocument tail;
        readText("{\\rtf1 a\\bin999999999 xyz}", tail);
        QCOMPARE(tail.toPlainText(), QStringLiteral("a"));
        readText("{\\rtf1 \\u-3913?\\u99999999999 \\'zz\\'4}", tail);
    }
};

QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
