// Byte streams, field codecs and progress accounting of the attachment archive.
#include "archiveerror.h"
#include "progressmonitor.h"
#include "streams.h"
#include "zipcodec.h"
#include "zipitem.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Keeps every fraction passed to update in arrival order, so progressAccounting can compare the
// whole sequence of reports, repeats included.
struct Recorder : ProgressMonitor {
    QList<double> reports;
    void update(double fraction) override { reports.append(fraction); }
};
} // namespace

// Qt Test runs each private slot as one test; a slot ending in _data fills the rows that the slot
// of the same name reads with QFETCH.
class TestArchiveStreams : public QObject
{
    Q_OBJECT

private slots:
    void memoryStreamConstruction();
    void memoryStreamGrowth();
    void memoryStreamStringsAndOrder();
    void memoryStreamRefusesReadingPastEnd();
    void fileStreamOperations();
    void fileStreamModes();
    void crcKnownValues_data();
    void crcKnownValues();
    void crcFastFormMatchesTable();
    void crcTable();
    void dosTimeStamps_data();
    void dosTimeStamps();
    void dosFieldsRead();
    void codePage437();
    void incrementName_data();
    void incrementName();
    void progressAccounting();
};

void TestArchiveStreams::memoryStreamConstruction()
{
    // The number does not set the length: a stream built with 100 starts with length 0 and is
    // already at its end.
    MemoryStream empty(100);
    QCOMPARE(empty.getLength(), 0u);
    QCOMPARE(empty.getPosition(), 0u);
    QVERIFY(empty.eof());

    auto block = std::make_shared<QByteArray>(QByteArray("\x01\x02\x03", 3));
    MemoryStream reader(block, false);
    QCOMPARE(reader.readUInt8(), 1);
    QCOMPARE(reader.readUInt8(), 2);
    QVERIFY(!reader.eof());
    QCOMPARE(reader.readUInt8(), 3);
    QVERIFY(reader.eof());
    QCOMPARE(reader.getLength(), 3u);

    MemoryStream appender(block, true);
    QVERIFY(appender.eof());
    appender.writeUInt8(4);
    QCOMPARE(appender.getLength(), 4u);
    QCOMPARE(block->left(4), QByteArray("\x01\x02\x03\x04", 4)); // the block is shared, not copied
}

void TestArchiveStreams::memoryStreamGrowth()
{
    // The expected capacities match a rule of twice the old capacity plus four whenever a write no
    // longer fits: 0→4 for the first 4 bytes, 8 bytes need 12, 16 need 28, 32 need 60. The
    // per-step getString check shows that growth keeps earlier bytes and returns only the written
    // length.
    MemoryStream s(0);
    QList<quint64> capacities;
    QByteArray expected;
    for (int i = 0; i < 8; ++i) {
        s.writeUInt32(0x01020304u + i);
        capacities.append(s.capacity());
        char le[4];
        qToLittleEndian<quint32>(0x01020304u + i, le);
        expected.append(le, 4);
        QCOMPARE(s.getString(), expected);
    }
    QCOMPARE(capacities, (QList<quint64>{4, 12, 12, 28, 28, 28, 28, 60}));
}

void TestArchiveStreams::memoryStreamStringsAndOrder()
{
    // With a number as the first argument, the second picks byte order: 258 is 0x0102, written low
    // byte first when true and high byte first when false.
    MemoryStream le(0, true);
    le.writeUInt16(258);
    QCOMPARE(le.getString(), QByteArray("\x02\x01", 2));
    MemoryStream be(0, false);
    be.writeUInt16(258);
    QCOMPARE(be.getString(), QByteArray("\x01\x02", 2));

    MemoryStream s(0);
    s.writeString("abcdef");
    // Writing inside existing data overwrites in place, so the length stays 6; only skip past the
    // end (6+4) extends it to 10.
    s.setPosition(1);
    s.writeString("XY");
    QCOMPARE(s.getLength(), 6u);
    QCOMPARE(s.getString(), QByteArray("aXYdef"));
    s.setPosition(6);
    s.skip(4);
    QCOMPARE(s.getLength(), 10u);

    MemoryStream c(0);
    // The terminator is written and counted in the position (3+1=4); readCString consumes it but
    // leaves it out of the result.
    c.writeCString("abc");
    QCOMPARE(c.getPosition(), 4u);
    QCOMPARE(c.getString(), QByteArray("abc\0", 4));
    c.setPosition(0);
    QCOMPARE(c.readCString(), QByteArray("abc"));
    QCOMPARE(c.getPosition(), 4u);

    // A zero length byte gives an empty string and consumes only that byte, and readString(0)
    // moves nothing.
    MemoryStream p(QByteArray("\0rest", 5));
    QCOMPARE(p.readPString(), QByteArray());
    QCOMPARE(p.getPosition(), 1u);
    QCOMPARE(p.readString(0), QByteArray());
    QCOMPARE(p.getPosition(), 1u);

    MemoryStream typed(0, true);
    typed.writeInt8(-2);
    typed.writeInt16(-3);
    typed.writeInt32(-4);
    typed.writeInt64(-5);
    typed.writeUInt64(0x0102030405060708ull);
    typed.setPosition(0);
    QCOMPARE(typed.readInt8(), qint8(-2));
    QCOMPARE(typed.readInt16(), qint16(-3));
    QCOMPARE(typed.readInt32(), qint32(-4));
    QCOMPARE(typed.readInt64(), qint64(-5));
    QCOMPARE(typed.readUInt64(), 0x0102030405060708ull);
    QCOMPARE(typed.readAll(), QByteArray());

    MemoryStream set(0);
    // setString replaces the contents and leaves the position at the end, so readAll returns
    // nothing until the position is reset.
    set.setString("hello");
    QCOMPARE(set.readAll(), QByteArray());
    QCOMPARE(set.getString(), QByteArray("hello"));
    QCOMPARE(set.getPosition(), 5u);
}

void TestArchiveStreams::memoryStreamRefusesReadingPastEnd()
{
    // Each failed read throws ArchiveError without moving the position: afterwards readUInt16
    // still sees "ab", 0x61 low and 0x62 high, giving 0x6261.
    MemoryStream s(QByteArray("ab"));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, s.readUInt32());
    QVERIFY_THROWS_EXCEPTION(ArchiveError, s.readString(3));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, s.readCString());
    QCOMPARE(s.readUInt16(), quint16(0x6261));
}

void TestArchiveStreams::fileStreamOperations()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    {
        FileStream f(path, FileStream::Mode::ReadWriteCreate);
        QVERIFY(QFile::exists(path));
        QCOMPARE(f.getLength(), 0u);
        // A 300-byte string is cut to 255 so that its length fits the one length byte: 1+255 gives
        // 256, and the empty string adds one byte for 257.
        f.writePString(QByteArray(300, 'x'));
        QCOMPARE(f.getLength(), 256u);
        f.writePString(QByteArray());
        QCOMPARE(f.getLength(), 257u);
        f.setPosition(0);
        QCOMPARE(f.readUInt8(), quint8(255));
        f.setPosition(10);
        // getString returns the whole file without moving the position, which stays at 10.
        QCOMPARE(f.getString().size(), 257);
        QCOMPARE(f.getPosition(), 10u);
        f.setPosition(f.getLength());
        f.truncate(); // at the end: nothing changes
        QCOMPARE(f.getLength(), 257u);
        QCOMPARE(f.readAll(), QByteArray());
        f.setString("abc");
        QCOMPARE(f.getLength(), 3u);
        QCOMPARE(f.readAll(), QByteArray());
        f.setPosition(0);
        // Little-endian 0x4241 writes 'A' then 'B' over "ab", leaving the third byte alone.
        f.writeUInt16(0x4241);
        QCOMPARE(f.getString(), QByteArray("ABc"));
        f.setPosition(0);
        // truncate cuts the file at the current position, so from position 0 the file becomes
        // empty and the next read throws.
        f.truncate();
        QCOMPARE(f.getLength(), 0u);
        QVERIFY(f.eof());
        QVERIFY_THROWS_EXCEPTION(ArchiveError, f.readUInt32());
    }
}

void TestArchiveStreams::fileStreamModes()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.bin");
    QVERIFY_THROWS_EXCEPTION(ArchiveError, FileStream(missing, FileStream::Mode::ReadOnly));
    QVERIFY_THROWS_EXCEPTION(ArchiveError, FileStream(missing, FileStream::Mode::ReadWrite));
    QVERIFY(!QFile::exists(missing)); // never created
    QVERIFY_THROWS_EXCEPTION(ArchiveError, FileStream(QString(), FileStream::Mode::ReadOnly));

    const QString path = dir.filePath("ro.bin");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    FileStream ro(path, FileStream::Mode::ReadOnly);
    QCOMPARE(ro.readString(4), QByteArray("data"));
    // A stream opened ReadOnly throws on writes instead of changing the file.
    QVERIFY_THROWS_EXCEPTION(ArchiveError, ro.writeUInt8(1));
}

void TestArchiveStreams::crcKnownValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("empty") << QByteArray() << 0u;
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", the CRC used by zip; a seed
    // of 0 starts a fresh checksum.
    QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("a") << QByteArray("a") << 0xE8B7BE43u;
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
}

void TestArchiveStreams::crcKnownValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, crc);
    // The first argument is a previous result, so the CRC can be built in pieces; every cut from 0
    // to the full size is tried.
    QCOMPARE(ZipCodec::updateCrc32(0, bytes), crc);
    // Continuing over a split gives the CRC of the whole.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        QCOMPARE(ZipCodec::updateCrc32(ZipCodec::updateCrc32(0, bytes.left(cut)), bytes.mid(cut)), crc);
    // Empty input leaves any running CRC unchanged.
    QCOMPARE(ZipCodec::updateCrc32(crc, QByteArray()), crc);
}

void TestArchiveStreams::crcFastFormMatchesTable()
{
    // The fixed seed 7 makes the random data the same on every run.
    QByteArray data(70000, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &c : data)
        c = char(gen.generate());
    // Lengths sit just below, at and above several sizes, and offsets 1 and 3 start the data off a
    // word boundary; n is clamped so that offset plus length stays within the 70000 bytes.
    for (int length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 1000, 32768, 32769, 70000}) {
        for (int offset : {0, 1, 3}) {
            const qsizetype n = std::min<qsizetype>(length, data.size() - offset);
            const char *p = data.constData() + offset;
            QCOMPARE(ZipCodec::updateCrc32(0x12345678u, p, size_t(n)),
                     ZipCodec::updateCrc32Bytewise(0x12345678u, p, size_t(n)));
        }
    }
}

void TestArchiveStreams::crcTable()
{
    const auto &t = ZipCodec::crc32Table();
    QCOMPARE(t[0], 0u);
    QCOMPARE(t[1], 0x77073096u);
    // The table is the reflected one, so entry 128 equals the reflected polynomial 0xEDB88320.
    QCOMPARE(t[128], 0xEDB88320u);
    QCOMPARE(t[255], 0x2D02EF8Du);
}

void TestArchiveStreams::dosTimeStamps_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<quint16>("time");
    QTest::addColumn<quint16>("date");
    // Time packs hour<<11 | minute<<5 | second/2: 14<<11 + 35<<5 + 13 = 0x746D. Date packs
    // (year-1980)<<9 | month<<5 | day: 28<<9 + 5<<5 + 17 = 0x38B1.
    QTest::newRow("even second") << QDateTime(QDate(2008, 5, 17), QTime(14, 35, 26)) << quint16(0x746D)
                                 << quint16(0x38B1);
    // The field holds two-second steps, so 27 seconds divides down to 13, the same as 26.
    QTest::newRow("odd second rounds down")
        << QDateTime(QDate(2008, 5, 17), QTime(14, 35, 27)) << quint16(0x746D) << quint16(0x38B1);
    // Years before 1980 clamp the year field to 0 and the time to 0, but month 7 and day 9 are
    // kept.
    QTest::newRow("before 1980") << QDateTime(QDate(1975, 7, 9), QTime(0, 0, 0)) << quint16(0) << quint16((7 << 5) | 9);
    // Years past 2107 clamp to the largest value of each field: year field 127, December 31,
    // 23:59:58.
    QTest::newRow("after 2107") << QDateTime(QDate(2200, 1, 1), QTime(1, 2, 3)) << quint16((23 << 11) | (59 << 5) | 29)
                                << quint16((127 << 9) | (12 << 5) | 31);
}

void TestArchiveStreams::dosTimeStamps()
{
    QFETCH(QDateTime, when);
    QFETCH(quint16, time);
    QFETCH(quint16, date);
    const ZipCodec::DosTimeStamp s = ZipCodec::toDos(when);
    QCOMPARE(s.time, time);
    QCOMPARE(s.date, date);
}

void TestArchiveStreams::dosFieldsRead()
{
    QCOMPARE(ZipCodec::fromDos(0x746D, 0x38B1), QDateTime(QDate(2008, 5, 17), QTime(14, 35, 26)));
    // Both fields zero decode to month 0, which QDate rejects, so the result is invalid instead of
    // a guessed date.
    QVERIFY(!ZipCodec::fromDos(0, 0).isValid()); // month 0
    // A missing date-time is written as the present moment.
    const ZipCodec::DosTimeStamp now = ZipCodec::toDos(QDateTime());
    // Only the year is compared, so the check holds even if the clock moves between the two calls.
    QCOMPARE(ZipCodec::fromDos(now.time, now.date).date().year(), QDate::currentDate().year());
}

void TestArchiveStreams::codePage437()
{
    const QString western = QStringLiteral("Caf\u00e9 \u00c4rger \u00fc\u00df.txt");
    QVERIFY(ZipCodec::fitsCp437(western));
    const QByteArray bytes = ZipCodec::toCp437(western);
    // Each character becomes exactly one byte, and é maps to 0x82.
    QCOMPARE(bytes.size(), western.size());
    QCOMPARE(uchar(bytes.at(3)), uchar(0x82)); // é
    QCOMPARE(ZipCodec::fromCp437(bytes), western);
    QVERIFY(!ZipCodec::fitsCp437(QStringLiteral("\u010dl\u00e1nok")));       // č
    QVERIFY(!ZipCodec::fitsCp437(QStringLiteral("\u0161\u017e\u013e.pdf"))); // š ž ľ
    QVERIFY(ZipCodec::fitsCp437(QStringLiteral("plain-ascii_01.txt")));
    // With the UTF-8 flag the bytes are decoded as UTF-8, so č survives even though it does not
    // fit code page 437.
    QCOMPARE(ZipCodec::decodeText(QStringLiteral("\u010d.txt").toUtf8(), ZipCodec::Utf8Flag),
             QStringLiteral("\u010d.txt"));
}

void TestArchiveStreams::incrementName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("next");
    // The rows show the rules: the extension starts at the last dot, and a dot at the very start
    // makes the whole name an extension. A number after a space is incremented with its leading
    // zeros dropped; digits glued to letters are not a counter unless the whole stem is digits.
    // The 21-digit carry shows the count is not limited to a 64-bit integer.
    QTest::newRow("plain") << "report.pdf"
                           << "report 1.pdf";
    QTest::newRow("numbered") << "report 1.pdf"
                              << "report 2.pdf";
    QTest::newRow("carry") << "report 9"
                           << "report 10";
    QTest::newRow("leading zeros") << "photo 007.jpg"
                                   << "photo 8.jpg";
    QTest::newRow("digits glued") << "img007.jpg"
                                  << "img007 1.jpg";
    QTest::newRow("all digits") << "2010.jpg"
                                << "2011.jpg";
    QTest::newRow("no extension") << "notes"
                                  << "notes 1";
    QTest::newRow("two dots keep the front") << "a.b.txt"
                                             << "a.b 1.txt";
    QTest::newRow("trailing dot") << "abc."
                                  << "abc 1.";
    QTest::newRow("dot file") << ".htaccess"
                              << " 1.htaccess";
    QTest::newRow("long run") << "x 99999999999999999999.txt"
                              << "x 100000000000000000000.txt";
}

void TestArchiveStreams::incrementName()
{
    QFETCH(QString, name);
    QFETCH(QString, next);
    QCOMPARE(ZipItem::z_incrementName(name), next);
}

void TestArchiveStreams::progressAccounting()
{
    Recorder r;
    // Trace with total 4: 1/4 gives 0.25, and adding 0 still reports 0.25. After total becomes 8,
    // 4/8 gives 0.5, and 14/8 is capped at 1.0.
    ZipProgress p(4, &r);
    p.increment(1);
    p.increment(0);
    p.total += 4;
    p.increment(3);
    p.increment(10); // capped
    QCOMPARE(r.reports, (QList<double>{0.25, 0.25, 0.5, 1.0}));
    // A null monitor skips reporting while completed still counts the increments.
    ZipProgress silent(1, nullptr);
    silent.increment(1); // no monitor, no report, no crash
    QCOMPARE(silent.completed(), 1u);
}

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestArchiveStreams)
#include "tst_streams.moc"
