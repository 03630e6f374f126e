// The framing of FTP replies, without a socket: the same bytes split in every way give the same replies.
#include "ftpreplyreader.h"

#include <QtTest>

using Item = FtpReplyReader::Item;
using Kind = FtpReplyReader::Item::Kind;

// Registering both types lets QTest::addColumn and QFETCH carry a list of items and a fault value
// as row data.
Q_DECLARE_METATYPE(QList<Item>)
Q_DECLARE_METATYPE(FtpReplyReader::Fault)

static Item reply(int code, const QByteArray &line, const QByteArray &text = QByteArray())
{
    // No kind is set here, so an expected reply keeps Item's default kind, and same() compares
    // that with the kind the reader produces.
    Item i;
    i.code = code;
    i.line = line;
    // A null text means a one-line reply whose text is its line, so reply(220, "220 Ready.") gets
    // the text "220 Ready.". Multi-line rows pass the whole reply, with its inner line ends.
    i.text = text.isNull() ? line : text;
    return i;
}

// The expected item for a line that does not open with a usable code. Its code stays at the
// default, and its line and text hold the same bytes.
static Item stray(const QByteArray &line)
{
    Item i;
    i.kind = Kind::StrayLine;
    i.line = line;
    i.text = line;
    return i;
}

// Renders items for failure messages. Percent-encoding everything except the space shows the CR
// and LF bytes inside multi-line text as %0D and %0A.
static QString describe(const QList<Item> &items)
{
    QStringList out;
    for (const Item &i : items)
        out << (i.kind == Kind::Reply ? QStringLiteral("reply %1 ").arg(i.code) : QStringLiteral("stray "))
                   + QString::fromLatin1(i.line.toPercentEncoding(" ")) + QStringLiteral(" | ")
                   + QString::fromLatin1(i.text.toPercentEncoding(" "));
    return out.join(QLatin1Char('\n'));
}

// Compares kind, code, line and text item by item. Lists of different length never match.
static bool same(const QList<Item> &a, const QList<Item> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].line != b[i].line || a[i].text != b[i].text)
            return false;
    }
    return true;
}

// Feeds the pieces and collects every item.
static QList<Item> read(const QList<QByteArray> &pieces, bool *ftp = nullptr,
                        qsizetype maxLine = FtpReplyReader::kMaxLineBytes,
                        qsizetype maxReply = FtpReplyReader::kMaxReplyBytes)
{
    // The caps are passed through so that caps() can use 16 and 32 bytes while everySplit() uses
    // the defaults.
    FtpReplyReader reader(maxLine, maxReply);
    QList<Item> items;
    bool ok = true;
    for (const QByteArray &p : pieces) {
        // feed() comes first so that every piece is still fed after a failure. With ok on the
        // left, && would skip feed() for all later pieces.
        ok = reader.feed(p) && ok;
        // Draining after each piece keeps the items that came out before a fault; the "replies
        // before the fault still count" row relies on this.
        while (reader.hasItem())
            items << reader.takeItem();
    }
    // Success needs every feed() to have returned true and the reader not to be broken once all
    // pieces are in.
    if (ftp)
        *ftp = ok && !reader.isBroken();
    return items;
}

class TestFtpReplyReader : public QObject
{
    Q_OBJECT
private slots:
    void everySplit_data();
    void everySplit();
    void caps_data();
    void caps();
    void clearForgetsBufferedBytes();
};

void TestFtpReplyReader::everySplit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<Item>>("items");
    QTest::newRow("one line") << QByteArray("220 Ready.\r\n") << QList<Item>{reply(220, "220 Ready.")};
    QTest::newRow("code alone") << QByteArray("230\r\n") << QList<Item>{reply(230, "230")};
    QTest::newRow("multi-line") << QByteArray("211-Features:\r\n EPRT\r\n211 End\r\n")
                                << QList<Item>{reply(211, "211 End", "211-Features:\r\n EPRT\r\n211 End")};
    // Only a line with the opening code followed by a space ends the reply. "220-again" and "221
    // not the end" are inner lines.
    QTest::newRow("multi-line, inner lines with codes")
        << QByteArray("220-Hello\r\n220-again\r\n221 not the end\r\n220 ready\r\n")
        << QList<Item>{reply(220, "220 ready", "220-Hello\r\n220-again\r\n221 not the end\r\n220 ready")};
    QTest::newRow("preliminary and final") << QByteArray("150 Here it comes.\r\n226 Done.\r\n")
                                           << QList<Item>{reply(150, "150 Here it comes."), reply(226, "226 Done.")};
    // LF alone ends a line just as CRLF does.
    QTest::newRow("bare LF") << QByteArray("331 Password?\n230 In.\n")
                             << QList<Item>{reply(331, "331 Password?"), reply(230, "230 In.")};
    // CR alone ends a line too.
    QTest::newRow("bare CR") << QByteArray("331 Password?\r230 In.\r")
                             << QList<Item>{reply(331, "331 Password?"), reply(230, "230 In.")};
    // The reply text keeps the terminators it arrived with between its lines, here bare CRs, and
    // drops the last one.
    QTest::newRow("bare CR multi-line") << QByteArray("214-Help\r SITE CHMOD\r214 OK\r")
                                        << QList<Item>{reply(214, "214 OK", "214-Help\r SITE CHMOD\r214 OK")};
    QTest::newRow("line without code") << QByteArray("hello there\r\n220 Ready.\r\n")
                                       << QList<Item>{stray("hello there"), reply(220, "220 Ready.")};
    // Each empty line becomes a stray item of its own.
    QTest::newRow("empty line") << QByteArray("\r\n\r\n200 OK\r\n")
                                << QList<Item>{stray(""), stray(""), reply(200, "200 OK")};
    // Two digits are no code, and in the next row a code glued to its text is none either, while
    // "230" alone is a reply.
    QTest::newRow("two digits") << QByteArray("20 OK\r\n") << QList<Item>{stray("20 OK")};
    QTest::newRow("code glued to text") << QByteArray("200OK\r\n") << QList<Item>{stray("200OK")};
    // Bytes after the last line end stay buffered and yield nothing.
    QTest::newRow("unfinished line stays") << QByteArray("200 OK\r\n227 Entering") << QList<Item>{reply(200, "200 OK")};
    // Nothing comes out before the closing line, however many inner lines are in.
    QTest::newRow("unfinished multi-line stays") << QByteArray("211-Features:\r\n EPRT\r\n") << QList<Item>{};
}

void TestFtpReplyReader::everySplit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<Item>, items);
    // whole
    QList<Item> got = read({bytes});
    QVERIFY2(same(got, items), qPrintable(describe(got)));
    // one byte at a time
    QList<QByteArray> bytewise;
    // Feeding one byte at a time splits every line end between feeds, CRLF included.
    for (char c : bytes)
        bytewise << QByteArray(1, c);
    got = read(bytewise);
    QVERIFY2(same(got, items), qPrintable(QStringLiteral("bytewise:\n") + describe(got)));
    // every cut into two and into three pieces
    for (qsizetype a = 0; a <= bytes.size(); ++a) {
        got = read({bytes.left(a), bytes.mid(a)});
        QVERIFY2(same(got, items), qPrintable(QStringLiteral("cut at %1:\n").arg(a) + describe(got)));
        for (qsizetype b = a; b <= bytes.size(); ++b) {
            got = read({bytes.left(a), bytes.mid(a, b - a), bytes.mid(b)});
            QVERIFY2(same(got, items), qPrintable(QStringLiteral("cut at %1, %2:\n").arg(a).arg(b) + describe(got)));
        }
    }
}

// Each row is read with caps of 16 and 32 bytes. ftp is read()'s success, replies is the number of
// items, and fault is the reader's fault() afterwards.
void TestFtpReplyReader::caps_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<int>("replies");
    QTest::addColumn<FtpReplyReader::Fault>("fault"); // which cap was passed
    using F = FtpReplyReader::Fault;
    // caps of 16 bytes a line and 32 bytes a reply
    QTest::newRow("line at the cap") << QList<QByteArray>{"200 567890123456\r\n"} << true << 1 << F::None;
    QTest::newRow("line over the cap") << QList<QByteArray>{"200 5678901234567\r\n"} << false << 0 << F::LineTooLong;
    // 8 + 9 = 17 bytes with no line end yet, so the cap trips while the line is still open.
    QTest::newRow("unfinished line over the cap")
        << QList<QByteArray>{"200 5678", "901234567"} << false << 0 << F::LineTooLong;
    QTest::newRow("endless line, no line end") << QList<QByteArray>{QByteArray(40, 'x')} << false << 0
                                               << F::LineTooLong;
    QTest::newRow("reply within the cap") << QList<QByteArray>{"211-a\r\n b\r\n c\r\n211 end\r\n"} << true << 1
                                          << F::None;
    // Every line stays within 16 bytes. Before the closing line they already add up to 32 bytes,
    // or 40 with their CRLFs, and the closing line pushes past 32 either way. So only the reply
    // cap can trip.
    QTest::newRow("multi-line reply over the cap")
        << QList<QByteArray>{"211-a\r\n", " bbbbbbbb\r\n", " cccccccc\r\n", " dddddddd\r\n", "211 end\r\n"} << false
        << 0 << F::ReplyTooLong;
    QTest::newRow("multi-line reply over the cap in one piece")
        << QList<QByteArray>{"211-a\r\n bbbbbbbb\r\n cccccccc\r\n dddddddd\r\n211 end\r\n"} << false << 0
        << F::ReplyTooLong;
    // A single piece both yields a reply and breaks the reader. feed() returns false, yet the
    // reply can still be taken.
    QTest::newRow("replies before the fault still count")
        << QList<QByteArray>{"200 OK\r\n" + QByteArray(40, 'x')} << false << 1 << F::LineTooLong;
    // 20 replies of 8 bytes make 160 bytes, far over 32, so the reply cap applies to each reply
    // and not to the stream.
    QTest::newRow("many short replies") << QList<QByteArray>(20, "200 OK\r\n") << true << 20 << F::None;
}

void TestFtpReplyReader::caps()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, ftp);
    QFETCH(int, replies);
    QFETCH(FtpReplyReader::Fault, fault);
    bool ok = false;
    const QList<Item> got = read(pieces, &ok, 16, 32);
    QCOMPARE(ok, ftp);
    QCOMPARE(got.size(), replies);
    {
        // A fresh reader is needed because read() keeps its own. The results of feed() are not
        // needed here.
        FtpReplyReader reader(16, 32);
        for (const QByteArray &p : pieces)
            reader.feed(p);
        QCOMPARE(reader.fault(), fault);
    }
    // once broken, nothing more comes out
    if (!ftp) {
        FtpReplyReader reader(16, 32);
        for (const QByteArray &p : pieces)
            reader.feed(p);
        // Queued items are drained first, so hasItem() below can only see what the later feed
        // would add.
        while (reader.hasItem())
            reader.takeItem();
        // A broken reader refuses even a well-formed reply.
        QVERIFY(!reader.feed("200 OK\r\n"));
        QVERIFY(!reader.hasItem());
    }
    // the real caps: 64 KiB
    QCOMPARE(FtpReplyReader::kMaxLineBytes, qsizetype(64 * 1024));
    QCOMPARE(FtpReplyReader::kMaxReplyBytes, qsizetype(64 * 1024));
}

void TestFtpReplyReader::clearForgetsBufferedBytes()
{
    FtpReplyReader reader;
    // One feed queues a 234 reply and a 200 reply, and leaves "211-open" buffered without a line
    // end.
    QVERIFY(reader.feed("234 Proceed.\r\n200 junk\r\n211-open"));
    QVERIFY(reader.hasItem());
    QCOMPARE(reader.takeItem().code, 234);
    // isMidReply() is true here, with the 200 reply still queued and the unfinished 211 line
    // buffered.
    QVERIFY(reader.isMidReply());
    // clear() drops both the queued 200 reply and the buffered bytes, so 331 is the only item the
    // next feed brings.
    reader.clear();
    QVERIFY(!reader.hasItem());
    QVERIFY(!reader.isMidReply());
    QVERIFY(reader.feed("331 User?\r\n"));
    QCOMPARE(reader.takeItem().code, 331);
    QVERIFY(!reader.hasItem());
}

// No application object is created, since the reader is driven only by direct calls.
QTEST_APPLESS_MAIN(TestFtpReplyReader)
#include "tst_ftp_replyreader.moc"
