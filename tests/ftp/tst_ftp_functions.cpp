/*
 * Unit tests for the FTP helpers, the upload queue builder and the command socket's state names,
 * run by QtTest. Data-driven cases pair a `*_data` slot that adds one row per case with a slot of
 * the same name that fetches the row's columns and compares the helper's result with the expected
 * value. Queue tests build article folders in temporary directories and check which paths
 * `ftp_queue::fromArticleFolder` returns, and in what order. One test watches the picture folder
 * with inotify to count how often the queue builder opens it.
 */
#include "ftp_functions.h"
#include "socket_command.h"
#include "texthelpers.h"
#include "uploadqueue.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using namespace ftp_functions;

// Each private slot is run by QtTest as a test function, and a slot named X_data is run first to
// supply the rows X is then called with, once per row.
class TestFtpFunctions : public QObject
{
    Q_OBJECT
private slots:
    void remoteNames_data();
    void remoteNames();
    void passivePort_data();
    void passivePort();
    void commandBreaks();
    void listing_data();
    void listing();
    void listingLineEnds_data();
    void listingLineEnds();
    void articleQueue();
    void articleQueueEdges();
    void attachmentSize();
    void pictureFolderListedOnce();
    void stateNames();
    void portArgument_data();
    void portArgument();
    void announcedSize_data();
    void announcedSize();
    void quotedPath_data();
    void quotedPath();
};

// Rows map a local article file name and an article number to the remote path, with an empty
// string meaning the file gets no remote name.
void TestFtpFunctions::remoteNames_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("remote");
    const qint64 n = 57;
    QTest::newRow("upic jpg") << "upic.jpg" << n << "articles/uphotos/upic57.jpg";
    QTest::newRow("upic png") << "upic.png" << n << "articles/uphotos/upic57.png";
    // A numbered intro picture still maps to the single intro name, so upic2.jpg and upic.jpg
    // share upic57.jpg.
    QTest::newRow("upic2") << "upic2.jpg" << n << "articles/uphotos/upic57.jpg";
    // The picture index is one less than the local number: PIC1 gives pic57_0, PIC12 gives
    // pic57_11, and a missing number gives -1.
    QTest::newRow("PIC1") << "PIC1.jpg" << n << "articles/photos/pic57_0.jpg";
    QTest::newRow("PIC1 big") << "PIC1_big.jpg" << n << "articles/photos/pic57_0_big.jpg";
    QTest::newRow("PIC12 png") << "PIC12.png" << n << "articles/photos/pic57_11.png";
    QTest::newRow("PIC3 big png") << "PIC3_big.png" << n << "articles/photos/pic57_2_big.png";
    QTest::newRow("PIC10 big") << "PIC10_big.png" << n << "articles/photos/pic57_9_big.png";
    QTest::newRow("PIC no number") << "PIC.jpg" << n << "articles/photos/pic57_-1.jpg";
    // Attachments keep their own number, with no number meaning 0 and leading zeros dropped, so
    // articlefiles03.gif gives _3.
    QTest::newRow("archive") << "articlefiles.zip" << n << "articles/files/articlefiles_57_0.zip";
    QTest::newRow("pdf") << "articlefiles1.pdf" << n << "articles/files/articlefiles_57_1.pdf";
    QTest::newRow("class") << "articlefiles12.class" << n << "articles/files/articlefiles_57_12.class";
    QTest::newRow("leading zero") << "articlefiles03.gif" << n << "articles/files/articlefiles_57_3.gif";
    // Only the unnumbered archive is a zip attachment, so articlefiles1.zip, a gif intro picture
    // and the preview page get no name.
    QTest::newRow("zip numbered") << "articlefiles1.zip" << n << "";
    QTest::newRow("upic gif") << "upic.gif" << n << "";
    QTest::newRow("page") << "preview-sk.html" << n << "";
    QTest::newRow("big number") << "upic.jpg" << qint64(3000000000) << "articles/uphotos/upic3000000000.jpg";
    // numbers beyond 64 bits give no remote name instead of a wrapped one
    QTest::newRow("PIC below the range") << "PIC-9223372036854775809.jpg" << n << "";
    // The lowest 64-bit value parses, but one less than it cannot be held, so this row also
    // expects no name.
    QTest::newRow("PIC at the lowest") << "PIC-9223372036854775808.jpg" << n << "";
    QTest::newRow("PIC above the range") << "PIC9223372036854775808.jpg" << n << "";
    // 9223372036854775806 minus one gives ...805, the largest index checked here.
    QTest::newRow("PIC large but in range")
        << "PIC9223372036854775806.jpg" << n << "articles/photos/pic57_9223372036854775805.jpg";
    QTest::newRow("PIC negative in range") << "PIC-5.jpg" << n << "articles/photos/pic57_-6.jpg";
    QTest::newRow("attachment above the range") << "articlefiles99999999999999999999.pdf" << n << "";
}

void TestFtpFunctions::remoteNames()
{
    QFETCH(QString, local);
    QFETCH(qint64, n);
    QFETCH(QString, remote);
    QCOMPARE(remoteFileName(local, n), remote);
}

// Passive replies carry six numbers, and the port is the fifth times 256 plus the sixth:
// 19*256+137 = 5001.
void TestFtpFunctions::passivePort_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("port");
    QTest::newRow("example") << "227 Entering Passive Mode (192,168,1,20,19,137)" << 5001;
    QTest::newRow("1025") << "227 Entering Passive Mode (10,0,0,7,4,1)" << 1025;
    QTest::newRow("21") << "227 Entering Passive Mode (10,0,0,7,0,21)" << 21;
    // The expected 21 treats the non-number as 0, so 0*256+21 = 21.
    QTest::newRow("not a number") << "227 Entering Passive Mode (10,0,0,7,x,21)" << 21;
    // The numbers are found without the parentheses, giving 4*256+1 = 1025.
    QTest::newRow("no parentheses") << "227 Entering Passive Mode 10,0,0,7,4,1" << 1025;
    QTest::newRow("too few") << "227 Entering Passive Mode (10,0,0,7)" << -1;
    QTest::newRow("nothing") << "227 Entering Passive Mode" << -1;
    // A computed port of 0, or a byte above 255 such as 300, is rejected with -1, as are fewer
    // than six numbers.
    QTest::newRow("port 0") << "227 (1,2,3,4,0,0)" << -1;
    QTest::newRow("out of range") << "227 (1,2,3,4,300,1)" << -1;
}

void TestFtpFunctions::passivePort()
{
    QFETCH(QString, reply);
    QFETCH(int, port);
    QCOMPARE(forData_getListPort(reply), port);
}

// CR, LF and NUL each count as a break that could end an FTP command early, while an ordinary path
// has none.
void TestFtpFunctions::commandBreaks()
{
    QVERIFY(!hasCommandBreak(QStringLiteral("web/galeria/")));
    QVERIFY(hasCommandBreak(QStringLiteral("user\r\nDELE x")));
    QVERIFY(hasCommandBreak(QStringLiteral("a\nb")));
    QVERIFY(hasCommandBreak(QString(QChar(0)) + QStringLiteral("x")));
    QCOMPARE(byteLine(4096, 10000), QStringLiteral("4096 B / 10000 B"));
    // byteLine keeps full 64-bit counts, with no truncation at 32 bits.
    QCOMPARE(byteLine(5000000000LL, 5000000000LL), QStringLiteral("5000000000 B / 5000000000 B"));
    // a_orezmeno returns the number after the prefix, with "0" when there is none and an empty
    // string when the digits exceed 64 bits.
    QCOMPARE(a_orezmeno(QStringLiteral("articlefiles"), QStringLiteral(".pdf")), QStringLiteral("0"));
    QCOMPARE(a_orezmeno(QStringLiteral("articlefiles99999999999999999999"), QStringLiteral(".pdf")), QString());
}

// Builds an expected listing record by putting the field separator after each field, the last one
// included.
static QString rec(const QStringList &fields)
{
    QString out;
    for (const QString &f : fields)
        out += f + QLatin1String(kListFieldSeparator);
    return out;
}

// Records hold, in order, the type letter, the size ("-" for folders), the permissions, the name,
// the date with its leading blank, the owner and the group.
void TestFtpFunctions::listing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("records");
    const QString folder = rec({"d", "-", "rwxr-xr-x", "articles", " Jan  5 09:15", "web", "web"});
    const QString file = rec({"-", "48213", "rw-r--r--", "pic12_0.jpg", " Jan  5  2007", "web", "web"});
    // The "total" summary line gives no record, and the year or time form of the date is kept as
    // the server sent it.
    QTest::newRow("summary, folder, file")
        << QByteArray("total 56\r\ndrwxr-xr-x    2 web      web          4096 Jan  5 09:15 articles\r\n"
                      "-rw-r--r--    1 web      web         48213 Jan  5  2007 pic12_0.jpg\r\n")
        << QStringList{folder, file};
    QTest::newRow("dots") << QByteArray(
        "drwxr-xr-x 2 web web 4096 Mar  1 10:00 .\r\ndrwxr-xr-x 2 web web 4096 Mar  1 10:00 ..\r\n")
                          << QStringList{rec({"d", "-", "rwxr-xr-x", ".", " Mar  1 10:00", "web", "web"}),
                                         rec({"d", "-", "rwxr-xr-x", "..", " Mar  1 10:00", "web", "web"})};
    // Blanks inside and after the name are kept, and only the separator run before the name is
    // dropped.
    QTest::newRow("blanks in name") << QByteArray("-rw-r--r-- 1 web web 10 Feb  2 11:22    my file.jpg \n")
                                    << QStringList{rec(
                                           {"-", "10", "rw-r--r--", "my file.jpg ", " Feb  2 11:22", "web", "web"})};
    // A link's name keeps its " -> target" part.
    QTest::newRow("link") << QByteArray("lrwxrwxrwx 1 web web 7 Apr  3 12:00 www -> public\n")
                          << QStringList{rec({"l", "-", "rwxrwxrwx", "www -> public", " Apr  3 12:00", "web", "web"})};
    QTest::newRow("Jan in name, March date")
        << QByteArray("-rw-r--r-- 1 web web 5 Mar  9  2004 report Jan 2004.txt\n")
        << QStringList{rec({"-", "0", "rw-r--r--", "", " Jan 2004.txt", "web", "web"})};
    QTest::newRow("colon in name, year date")
        << QByteArray("-rw-r--r-- 1 web web 5 Mar  9  2004 a:bcdef\n")
        << QStringList{rec({"-", "5", "rw-r--r--", "ef", " Mar  9  2004 a:bc", "web", "web"})};
    // 5000000000 bytes does not fit 32 bits and is kept whole.
    QTest::newRow("beyond 32 bits") << QByteArray("-rw-r--r-- 1 web web 5000000000 Dec 31 23:59 big.zip\n")
                                    << QStringList{rec(
                                           {"-", "5000000000", "rw-r--r--", "big.zip", " Dec 31 23:59", "web", "web"})};
    QTest::newRow("last line without end")
        << QByteArray("-rw-r--r-- 1 web web 1 Jun  1 01:02 a\n-rw-r--r-- 1 web web 2 Jun  1 01:02 b")
        << QStringList{rec({"-", "1", "rw-r--r--", "a", " Jun  1 01:02", "web", "web"}),
                       rec({"-", "2", "rw-r--r--", "b", " Jun  1 01:02", "web", "web"})};
    // A line whose date is not in month-name form gives no record.
    QTest::newRow("numeric date is left out") << QByteArray("-rw-r--r-- 1 web web 1 2024-01-01 a\n") << QStringList{};
    // A device's "1, 3" numbers do not shift the later fields, and its size is given as "-".
    QTest::newRow("device keeps the fields in place")
        << QByteArray("crw-rw-rw- 1 root root 1, 3 Jul  7 07:07 null\n")
        << QStringList{rec({"c", "-", "rw-rw-rw-", "null", " Jul  7 07:07", "root", "root"})};
    // Lines holding only blanks give no records.
    QTest::newRow("blank") << QByteArray(" \r\n ") << QStringList{};
    // a CR or LF that is not the listing's line end belongs to a name: that entry is left out
    const QString ok = rec({"-", "2", "rw-r--r--", "ok.jpg", " Jan  5 09:15", "web", "web"});
    // The listing's line end is CR LF, so the lone CR inside evil's line marks the name as
    // damaged, and both evil and the phantom text after it are left out.
    QTest::newRow("bare CR in a name, CR LF listing")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\r\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\r\n")
        << QStringList{ok};
    QTest::newRow("bare LF in a name, CR LF listing")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\r\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\r\n")
        << QStringList{ok};
    QTest::newRow("CR in a name, LF listing")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\n")
        << QStringList{ok};
    const QString a = rec({"-", "1", "rw-r--r--", "a.jpg", " Jan  5 09:15", "web", "web"});
    // When LF ends the listing's lines, an entry with CR LF is dropped together with what follows
    // it up to the next LF, and the entries on either side stay.
    QTest::newRow("CR LF in a name, LF listing")
        << QByteArray("-rw-r--r-- 1 web web 1 Jan  5 09:15 a.jpg\n"
                      "-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\n")
        << QStringList{a, ok};
    QTest::newRow("CR LF in a name, LF listing, evil entry first")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\n"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\n")
        << QStringList{ok};
    // When the only entry is damaged, the result is an empty list.
    QTest::newRow("CR LF in the only name, LF listing")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\n")
        << QStringList{};
    // When CR ends the listing's lines, a CR LF inside a name is caught in the same way.
    QTest::newRow("CR LF in a name, CR listing")
        << QByteArray("-rw-r--r-- 1 web web 1 Jan  5 09:15 a.jpg\r"
                      "-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\r\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\r"
                      "-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\r")
        << QStringList{a, ok};
    QTest::newRow("LF in a name, CR listing")
        << QByteArray("-rw-r--r-- 1 web web 5 Jan  5 09:15 evil\n-rw-r--r-- 1 web web 1 Jan  5 09:15 phantom\r"
                      "-rw-r--r-- 1 web web 1 Jan  5 09:15 a.jpg\r-rw-r--r-- 1 web web 2 Jan  5 09:15 ok.jpg\r")
        << QStringList{a, ok};
}

void TestFtpFunctions::listing()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, records);
    QCOMPARE(f_file_list_maker(text), records);
}

void TestFtpFunctions::listingLineEnds_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("CRLF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
}

// The same listing is built with each line end in turn, and each time it must give two records
// with the file's name in field 3.
void TestFtpFunctions::listingLineEnds()
{
    QFETCH(QByteArray, eol);
    const QByteArray text = "total 1" + eol + "drwxr-xr-x 2 web web 4096 Jan  5 09:15 articles" + eol
                            + "-rw-r--r-- 1 web web 48213 Jan  5  2007 pic12_0.jpg" + eol;
    const QStringList r = f_file_list_maker(text);
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(1).split(QLatin1String(kListFieldSeparator)).value(3), QStringLiteral("pic12_0.jpg"));
}

// Creates a file of the given size filled with 'x', making its parent folders first; a failed
// QVERIFY here returns only from this helper, though the test is still marked failed.
static void touch(const QString &path, int bytes = 1)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// The folder holds pictures, attachments, a page and a text file, and the expected list shows the
// order: intro picture, each numbered picture with its large copy, the archive, then the
// attachments.
void TestFtpFunctions::articleQueue()
{
    QTemporaryDir dir;
    const QString a = dir.path();
    // With PIC3 missing, PIC4 is left out of the expected list, and so are articlefiles1.pdf,
    // preview-sk.html and id.txt.
    for (const char *p : {"PIC/upic.jpg", "PIC/PIC1.jpg", "PIC/PIC1_big.jpg", "PIC/PIC2.png", "PIC/PIC2_big.png",
                          "PIC/PIC4.jpg", "files/articlefiles.zip", "files/articlefiles1.pdf",
                          "files/articlefiles1.gif", "files/articlefiles2.swf", "preview-sk.html", "id.txt"})
        touch(a + QLatin1Char('/') + QLatin1String(p));
    {
        // the archive goes only when every reader can open it: here an empty one
        QFile zip(a + QStringLiteral("/files/articlefiles.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        // 22 bytes written over the one-byte placeholder, so that the archive is the empty one
        // described above.
        zip.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    }
    QStringList expected;
    for (const char *p : {"PIC/upic.jpg", "PIC/PIC1.jpg", "PIC/PIC1_big.jpg", "PIC/PIC2.png", "PIC/PIC2_big.png",
                          "files/articlefiles.zip", "files/articlefiles1.gif", "files/articlefiles2.swf"})
        expected << a + QLatin1Char('/') + QLatin1String(p);
    QCOMPARE(ftp_queue::fromArticleFolder(a), expected);
}

// Checks how gaps, duplicate types and unreadable archives are handled in the article folder.
void TestFtpFunctions::articleQueueEdges()
{
    QTemporaryDir dir;
    const QString a = dir.path();
    // both intro pictures, both types of picture 1 with their large copies,
    // a large copy without its picture, a loose attachment 2 without 1
    for (const char *p : {"PIC/upic.png", "PIC/upic.jpg", "PIC/PIC1.jpg", "PIC/PIC1_big.jpg", "PIC/PIC1.png",
                          "PIC/PIC1_big.png", "PIC/PIC2_big.jpg", "PIC/PIC2.png", "files/articlefiles2.pdf"})
        touch(a + QLatin1Char('/') + QLatin1String(p));
    QStringList expected;
    // Both intro types are queued, .jpg before .png, and so is each type of picture 1 with its
    // large copy; PIC2_big.jpg is left out because PIC2.jpg is missing, while PIC2.png is kept, as
    // the expected list shows.
    for (const char *p : {"PIC/upic.jpg", "PIC/upic.png", "PIC/PIC1.jpg", "PIC/PIC1_big.jpg", "PIC/PIC1.png",
                          "PIC/PIC1_big.png", "PIC/PIC2.png"})
        expected << a + QLatin1Char('/') + QLatin1String(p);
    QCOMPARE(ftp_queue::fromArticleFolder(a), expected);

    QTemporaryDir none;
    // Attachment 1 is queued even with no pictures at all, while articlefiles2.pdf above, with no
    // attachment 1, is not.
    touch(none.path() + QStringLiteral("/files/articlefiles1.svg"));
    QCOMPARE(ftp_queue::fromArticleFolder(none.path()),
             QStringList{none.path() + QStringLiteral("/files/articlefiles1.svg")});
    // An empty folder path gives an empty queue.
    QVERIFY(ftp_queue::fromArticleFolder(QString()).isEmpty());

    // an archive no reader can open is never sent, and the reason is given
    touch(none.path() + QStringLiteral("/files/articlefiles.zip"), 300);
    QString why;
    QCOMPARE(ftp_queue::fromArticleFolder(none.path(), &why),
             QStringList{none.path() + QStringLiteral("/files/articlefiles1.svg")});
    QVERIFY(why.contains(QStringLiteral("articlefiles.zip")));

    // nor is a link to a pipe read (nothing waits on it), and that is said too
    QVERIFY(QFile::remove(none.path() + QStringLiteral("/files/articlefiles.zip")));
    // The archive name becomes a link to a FIFO, and the call must return rather than block, since
    // opening a FIFO for reading waits for a writer.
    QCOMPARE(::mkfifo(QFile::encodeName(none.path() + QStringLiteral("/pipe")).constData(), 0600), 0);
    QVERIFY(
        QFile::link(none.path() + QStringLiteral("/pipe"), none.path() + QStringLiteral("/files/articlefiles.zip")));
    why.clear();
    QCOMPARE(ftp_queue::fromArticleFolder(none.path(), &why),
             QStringList{none.path() + QStringLiteral("/files/articlefiles1.svg")});
    QVERIFY2(why.contains(QStringLiteral("articlefiles.zip")), qPrintable(why));
}

// Only the files folder counts: the archive's 1000 bytes plus the 24 of articlefiles1.swf make
// 1024, and the 99999-byte .pdf and the picture are not added.
void TestFtpFunctions::attachmentSize()
{
    QTemporaryDir dir;
    const QString a = dir.path();
    touch(a + QStringLiteral("/PIC/PIC1.jpg"), 5000);
    touch(a + QStringLiteral("/files/articlefiles.zip"), 1000);
    touch(a + QStringLiteral("/files/articlefiles1.swf"), 24);
    touch(a + QStringLiteral("/files/articlefiles1.pdf"), 99999); // not chosen: .swf comes first
    QCOMPARE(ftp_queue::attachmentBytes(a), qint64(1024));
    // kilobytes for the size limit come from the one shared helper
    QCOMPARE(ModulF::bajtynakilobajty(ftp_queue::attachmentBytes(a)), qint64(1));
    touch(a + QStringLiteral("/files/articlefiles2.gif"), 1);
    // One more byte gives 1025, which comes out as 2, so any part of a kilobyte rounds up.
    QCOMPARE(ModulF::bajtynakilobajty(ftp_queue::attachmentBytes(a)), qint64(2));
}

void TestFtpFunctions::pictureFolderListedOnce()
{
    // A folder of many pictures: the queue is built from one listing of it,
    // not one listing per picture number (quadratic: seconds here).
    QTemporaryDir dir;
    const QString pic = dir.path() + QStringLiteral("/PIC");
    QVERIFY(QDir().mkpath(pic));
    const int count = 2000;
    for (int n = 1; n <= count; ++n) {
        QFile f(pic + QStringLiteral("/PIC%1.jpg").arg(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The kernel counts every opening of the folder for us.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(pic).constData(), IN_OPEN) >= 0);
    const QStringList queue = ftp_queue::fromArticleFolder(dir.path());
    int listings = 0;
    // The buffer is aligned for inotify_event so that the records can be read in place.
    alignas(inotify_event) char events[64 * 1024];
    // Each record is a header followed by len bytes of name, so the pointer moves by both to reach
    // the next record.
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char *p = events; p < events + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            // Only IN_OPEN is watched, and a record with no name carries IN_ISDIR when the watched
            // folder itself was opened.
            if ((e->mask & IN_ISDIR) && e->len == 0) // the folder itself, not a file in it
                ++listings;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    qInfo("the picture folder was opened %d times for %d pictures", listings, count);
    QCOMPARE(queue.size(), count);
    // PIC2000 coming last shows the queue is in numeric order, since a text sort would put PIC999
    // there.
    QCOMPARE(queue.last(), pic + QStringLiteral("/PIC%1.jpg").arg(count));
    // One or two openings are allowed, while one per picture would give thousands.
    QVERIFY2(listings >= 1 && listings <= 2, qPrintable(QStringLiteral("the folder was opened %1 times").arg(listings)));
}

// Every enum key is tried with TLS on and off: only Idle maps to an empty name, and every other
// name starts with "a_".
void TestFtpFunctions::stateNames()
{
    // v_status: every state but Idle has a readable name, as the transcript and the design call it
    using State = socket_command::State;
    const QMetaEnum states = QMetaEnum::fromType<State>();
    QSet<QString> names;
    for (int i = 0; i < states.keyCount(); ++i) {
        const auto state = State(states.value(i));
        for (bool tls : {true, false}) {
            const QString name = socket_command::stateName(state, tls);
            QCOMPARE(name.isEmpty(), state == State::Idle);
            if (!name.isEmpty())
                QVERIFY2(name.startsWith(QStringLiteral("a_")), qPrintable(name));
            names << name;
        }
    }
    // Some states share their design names: the answers to TYPE I and PASV
    // of a download ("a_uldl_sendA2", "a_uldl_ULorDLaction" serve both
    // directions), the answer to CDUP ("a_list_startPASVok", like CWD's), and
    // the login states the design names by what they send next.
    QCOMPARE(names.size(), states.keyCount() - 4);
    QCOMPARE(socket_command::stateName(State::RnfrReply, true), QStringLiteral("a_fmng_renameRNTO"));
    QCOMPARE(socket_command::stateName(State::ListPwdReply, true), QStringLiteral("a_list_polistPWD"));
    QCOMPARE(socket_command::stateName(State::RetrPasvReply, true), QStringLiteral("a_uldl_ULorDLaction"));
    // Greeting names what is sent next: AUTH TLS when TLS is on, USER when it is off.
    QCOMPARE(socket_command::stateName(State::Greeting, true), QStringLiteral("a_con_setAUTH_TLS"));
    QCOMPARE(socket_command::stateName(State::Greeting, false), QStringLiteral("a_con_needUSER"));
    QCOMPARE(socket_command::stateName(State::StoreEndReply, true), QStringLiteral("a_fmng_changeperms"));
    QCOMPARE(socket_command::stateName(State::QuitReply, false), QStringLiteral("a_con_disconnected"));
}

// The PORT argument is the four address bytes followed by the port's high and low bytes: 1057 =
// 4*256+33 gives 4,33.
void TestFtpFunctions::portArgument_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("argument");
    QTest::newRow("the design's example") << "10.0.1.5" << 1057 << "10,0,1,5,4,33";
    QTest::newRow("lowest port") << "192.168.1.20" << 1024 << "192,168,1,20,4,0";
    QTest::newRow("highest port") << "192.168.1.20" << 1123 << "192,168,1,20,4,99";
    QTest::newRow("blank address") << "  " << 1057 << "127,0,0,1,4,33";
    QTest::newRow("any address") << "0.0.0.0" << 1057 << "127,0,0,1,4,33";
    // An IPv6 address or a host name gives an empty argument, because PORT only carries IPv4
    // bytes.
    QTest::newRow("IPv6: no PORT for it") << "::1" << 1057 << "";
    QTest::newRow("not an address") << "example" << 1057 << "";
}

void TestFtpFunctions::portArgument()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, argument);
    QCOMPARE(ftp_functions::portArgument(address, port), argument);
}

// The size comes from a "(N bytes)" part of the reply, and -1 means no usable size.
void TestFtpFunctions::announcedSize_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<qint64>("size");
    QTest::newRow("vsftpd") << "150 Opening BINARY mode data connection for x.bin (102400 bytes)." << qint64(102400);
    QTest::newRow("empty file") << "150 Opening BINARY mode data connection for e (0 bytes)." << qint64(0);
    // 8589934592 is 2^33, so the parse must go beyond 32 bits.
    QTest::newRow("beyond 32 bits") << "150 ok (8589934592 bytes)" << qint64(8589934592LL);
    QTest::newRow("none named") << "150 Here comes the file." << qint64(-1);
    QTest::newRow("125") << "125 Data connection already open; transfer starting." << qint64(-1);
    // A size too large for qint64 gives -1 and is never cut down to fit.
    QTest::newRow("out of range") << "150 ok (99999999999999999999999 bytes)" << qint64(-1);
}

void TestFtpFunctions::announcedSize()
{
    QFETCH(QString, reply);
    QFETCH(qint64, size);
    QCOMPARE(ftp_functions::announcedSize(reply), size);
}

// The path is the text between the first pair of quotes, with each doubled quote read as one; a
// reply without quotes, or with an unclosed quote, gives an empty path.
void TestFtpFunctions::quotedPath_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "257 \"/www/galeria\" is the current directory"
                           << "/www/galeria";
    QTest::newRow("root") << "257 \"/\""
                          << "/";
    QTest::newRow("doubled quote") << "257 \"/a \"\"b\"\"\" is current"
                                   << "/a \"b\"";
    QTest::newRow("no quotes") << "257 /www"
                               << "";
    QTest::newRow("unclosed") << "257 \"/www"
                              << "";
}

void TestFtpFunctions::quotedPath()
{
    QFETCH(QString, reply);
    QFETCH(QString, path);
    QCOMPARE(ftp_functions::quotedPath(reply), path);
}

// Runs the tests without a GUI application, and the included moc file supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestFtpFunctions)
#include "tst_ftp_functions.moc"
