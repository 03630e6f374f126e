// Speed of the editor's lists and contextual menu: RTF import and save of a
// 1 MB document against unrtf, adding a picture to a list of 50, and the
// right-click menu with 10,000 local articles against a plain QMenu.
//
// The RTF import is compared as whole processes on both sides, from their
// start to their exit: ours is this program in a child mode (a new process
// each round: the window built and shown, as soon as it has painted the
// import, the text laid out to its end and painted, then written out), unrtf
// converts the same file; both write what they made to standard output,
// which goes to /dev/null on both sides. The import alone, timed inside our
// process, is printed beside it (not judged).
//
//   bench_editorlists            the figures
//   bench_editorlists --quick    small inputs, one round, no goal judged
#include "../common/measures.h"
#include "../common/quick.h"
#include "../common/verdict.h"
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "formcontrols.h"
#include "modulf.h"
#include "rounds.h"
#include "rtf.h"
#include "sah_editfield.h"
#include "scriptedresponder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <utility>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

// The 1 MB RTF document and the text it holds: one line per paragraph.
struct BigRtf {
    QByteArray rtf;
    QStringList lines;
};

BigRtf bigRtf();
QString differs(const QTextDocument *doc, const QStringList &lines);

// One comparison line: medians, ratio, spread (lowest to highest) of each.
void comparison(const char *what, const QList<double> &ours, const char *peer, const QList<double> &theirs, double goal)
{
    const double a = median(ours), b = median(theirs);
    std::printf("%s%s: ours %.1f ms (%.1f-%.1f), %s %.1f ms (%.1f-%.1f), ratio %.2f%s over %lld alternating rounds\n",
                bench::quickPrefix(), what, a, *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), peer, b, *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()), a / b,
                goal > 0 ? bench::judge(a / b, "<=", goal).c_str() : "", static_cast<long long>(ours.size()));
    std::fflush(stdout);
}

// Calls then once, on the next turn of the event loop after window's first
// expose has been handled (the window has painted).
class AfterFirstPaint final : public QObject
{
public:
    AfterFirstPaint(QWindow *window, std::function<void()> then)
        : m_then(std::move(then))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Expose && m_then) {
            o->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(m_then, {}));
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// A child process, timed as a whole by the benchmark: the window built and
// shown as File > New Article leaves it, and as soon as it has painted the
// first RTF import of the process, to the text laid out to its end and
// painted. The text imported goes to standard output (the benchmark sends it
// where it sends unrtf's, and checks it in a run of its own); "milliseconds
// growth-kB lines" of the import alone go into the file out.
int firstImportChild(int argc, char *argv[])
{
    const QString rtf = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    QApplication qa(argc, argv);
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    App app;
    app.xs_weblangs = QStringList{QStringLiteral("sk")};
    auto *w = new ExampleWindow;
    w->show();
    Dialogs::ScriptedResponder responder;
    AfterFirstPaint painted(w->windowHandle(), [&] {
        Bench::resetPeakMemory();
        const qint64 before = peakRssKb();
        QElapsedTimer t;
        t.start();
        responder.pushPath(rtf);
        w->importRtf();
        QTextDocument *doc = w->EditField2->document();
        doc->documentLayout()->blockBoundingRect(doc->lastBlock());
        w->EditField2->viewport()->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        const qint64 grown = peakRssKb() - before;
        const QByteArray text = w->EditField2->toPlainText().toUtf8();
        if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
            || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "bench_editorlists: the imported text could not be written\n");
            qa.exit(1);
            return;
        }
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QByteArray::number(ms) + ' ' + QByteArray::number(grown) + ' '
                       + QByteArray::number(doc->blockCount()))
                   <= 0) {
            qa.exit(1);
            return;
        }
        f.close();
        std::_Exit(0); // the window's teardown is no part of the figure
    });
    return qa.exec();
}

BigRtf bigRtf()
{
    QRandomGenerator g(3);
    BigRtf out;
    out.rtf = "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\n";
    static const char *words[] = {"article",     "\\'9akola",   "{\\b bold}", "{\\i it}",
                                  "\\u268?esky", "{\\cf1 red}", "text"};
    static const char16_t *plain[] = {u"article", u"\u0161kola", u"bold", u"it", u"\u010Cesky", u"red", u"text"};
    while (out.rtf.size() < bench::pick(1 << 20, 20 * 1024)) {
        QString line;
        for (int i = 0; i < 40; ++i) {
            const int k = g.bounded(int(std::size(words)));
            out.rtf += words[k];
            out.rtf += ' ';
            line += QString::fromUtf16(plain[k]) + u' ';
        }
        out.rtf += "\\par\n";
        out.lines << line.simplified();
    }
    out.rtf += "}";
    return out;
}

// Empty when the document holds exactly the lines, else what differs.
QString differs(const QTextDocument *doc, const QStringList &lines)
{
    QStringList got;
    for (const QString &l : doc->toPlainText().split(u'\n'))
        if (!l.simplified().isEmpty())
            got << l.simplified();
    if (got.size() != lines.size())
        return QStringLiteral("%1 lines of %2").arg(got.size()).arg(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (got.at(i) != lines.at(i))
            return QStringLiteral("line %1 reads \"%2\"").arg(i + 1).arg(got.at(i).left(80));
    return QString();
}

// A picture as a camera leaves it: a smooth scene of light and shade with the
// sensor's noise, so that it compresses as a photograph does (a few MB at
// quality 90), not as a plain area.
QImage cameraPicture(int width, int height, quint32 seed)
{
    QRandomGenerator g(seed);
    QImage img(width, height, QImage::Format_RGB32);
    const double fx = 2 + g.bounded(6.0), fy = 2 + g.bounded(6.0), phase = g.bounded(6.28);
    const int tint[3] = {int(g.bounded(60)), int(g.bounded(60)), int(g.bounded(60))};
    quint32 noise = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double shade = 0.5 + 0.25 * std::sin(fx * u * 6.28 + phase) * std::cos(fy * v * 6.28)
                                 + 0.2 * std::sin((u + v) * 17.0 + phase);
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int n = int(noise & 31) - 16;
            const auto channel = [&](int c) { return std::clamp(int(shade * 190) + tint[c] + n, 0, 255); };
            line[x] = qRgb(channel(0), channel(1), channel(2));
        }
    }
    return img;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::takeQuick(argc, argv);
    const int paragraphs = quick ? 10000 : 1000000;
    // the editor's preview is a web view, whose sandbox cannot run as root
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 4 && qstrcmp(argv[1], "--first-import") == 0)
        return firstImportChild(argc, argv);
    bench::startLauncher(); // the children's peak memory is their own (see rounds.h)
    QApplication qa(argc, argv);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    App app;
    app.xs_weblangs = QStringList{QStringLiteral("sk")};
    auto *w = new ExampleWindow;
    w->show();
    Dialogs::ScriptedResponder responder;

    // RTF import of 1 MB, whole processes (see the top of the file), against
    // unrtf writing the same document as HTML (and as plain text, which does
    // less work). Alternating rounds, the peer first in every other one.
    const QString rtfPath = dir.filePath(QStringLiteral("big.rtf"));
    const BigRtf big = bigRtf();
    {
        QFile f(rtfPath);
        f.open(QIODevice::WriteOnly);
        f.write(big.rtf);
    }
    const QString figures = dir.filePath(QStringLiteral("import.txt"));
    {
        // once, unmeasured: what our process writes out is the document's text, line by line
        QProcess check;
        check.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-import"), rtfPath, figures});
        const bool ran =
            check.waitForFinished(300000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
        QTextDocument written;
        written.setPlainText(QString::fromUtf8(check.readAllStandardOutput()));
        const QString wrong = ran ? differs(&written, big.lines) : QStringLiteral("its process failed");
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "bench_editorlists: the text our import wrote differs from the document: %s\n%s",
                         qPrintable(wrong), check.readAllStandardError().constData());
            return 1;
        }
    }
    QElapsedTimer t;
    t.start();
    QList<double> ours, oursAlone, html, text, readerAlone;
    qint64 oursGrownKb = 0, oursProcessKb = 0, unrtfKb = 0;
    int importedLines = 0;
    auto importOnce = [&] {
        QFile::remove(figures);
        const bench::Run run = bench::runChild({self, "--first-import", rtfPath.toStdString(), figures.toStdString()});
        QFile f(figures);
        const QList<QByteArray> got = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
        if (!run.ok || got.size() != 3 || got.at(2).toInt() < big.lines.size()) {
            std::fprintf(stderr, "bench_editorlists: our import's process failed\n");
            std::exit(1);
        }
        ours << run.seconds * 1000;
        oursAlone << got.at(0).toDouble();
        oursGrownKb = std::max(oursGrownKb, got.at(1).toLongLong());
        importedLines = got.at(2).toInt();
        oursProcessKb = std::max<qint64>(oursProcessKb, run.peakKb);
    };
    auto unrtf = [&](const char *mode, QList<double> &into) {
        const bench::Run run = bench::runChild({"unrtf", mode, rtfPath.toStdString()});
        if (!run.ok) {
            std::fprintf(stderr, "bench_editorlists: unrtf %s failed\n", mode);
            std::exit(1);
        }
        into << run.seconds * 1000;
        unrtfKb = std::max<qint64>(unrtfKb, run.peakKb);
    };
    const int rounds = quick ? 1 : 7;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            unrtf("--html", html);
            unrtf("--text", text);
            importOnce();
        } else {
            importOnce();
            unrtf("--html", html);
            unrtf("--text", text);
        }
        QFile f(rtfPath);
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        QTextDocument alone;
        alone.setUndoRedoEnabled(false);
        QTextCursor cur(&alone);
        t.restart();
        Rtf::read(data, cur);
        readerAlone << t.nsecsElapsed() / 1e6;
    }
    comparison("RTF import 1 MB, whole process: window shown, import laid out and painted, text written", ours,
               "unrtf --html (whole process)", html, 1.0);
    comparison("RTF import 1 MB, whole process: window shown, import laid out and painted, text written", ours,
               "unrtf --text (whole process)", text, 0.0);
    std::printf("  %d lines imported; inside our process, the import alone (the first of the process, to laid out "
                "and painted): median %.1f ms; the reader alone into a document (this process, warm): median %.1f "
                "ms; peak memory: ours +%lld MB during the import (its whole process %lld MB), unrtf %lld MB\n",
                importedLines, median(oursAlone), median(readerAlone), oursGrownKb / 1024, oursProcessKb / 1024,
                unrtfKb / 1024);
    {
        // the save below writes what an import into this window holds
        responder.pushPath(rtfPath);
        w->importRtf();
        const QString wrong = differs(w->EditField2->document(), big.lines);
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "bench_editorlists: the import differs from the document: %s\n", qPrintable(wrong));
            return 1;
        }
    }

    // 1,000,000 paragraphs (6 MB), read into a document of its own, against
    // the document taking the same million lines as plain text.
    {
        QByteArray many = "{\\rtf1\\ansi ";
        for (int i = 0; i < paragraphs; ++i)
            many += "\\par\r\n";
        many += '}';
        const QString lines(paragraphs, u'\n');
        QList<double> manyOurs, manyPlain;
        int blocks = 0;
        for (int r = 0; r < (quick ? 1 : 5); ++r) {
            auto ours = [&] {
                QTextDocument doc;
                doc.setUndoRedoEnabled(false);
                QTextCursor cur(&doc);
                t.restart();
                Rtf::read(many, cur);
                manyOurs << t.nsecsElapsed() / 1e6;
                blocks = doc.blockCount();
            };
            auto plain = [&] {
                QTextDocument doc;
                doc.setUndoRedoEnabled(false);
                t.restart();
                doc.setPlainText(lines);
                manyPlain << t.nsecsElapsed() / 1e6;
            };
            bench::inTurn(r, ours, plain);
        }
        comparison("RTF read of 1,000,000 \\par (6 MB)", manyOurs, "setPlainText of 1,000,000 lines", manyPlain, 0.0);
        std::printf("  %d lines read\n", blocks);
    }

    t.restart();
    const QString savedPath = dir.filePath(QStringLiteral("saved.rtf"));
    responder.pushPath(savedPath);
    w->saveRtf();
    std::printf("RTF save of the 1 MB import: %.1f ms\n", t.nsecsElapsed() / 1e6);
    {
        // the saved file reads back as the same lines
        QFile saved(savedPath);
        QTextDocument back;
        QTextCursor cur(&back);
        const bool read = saved.open(QIODevice::ReadOnly) && Rtf::read(saved.readAll(), cur);
        const QString wrong = read ? differs(&back, big.lines) : QStringLiteral("no RTF file");
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "bench_editorlists: the saved RTF differs from the document: %s\n", qPrintable(wrong));
            return 1;
        }
    }

    // The same file imported into the shown field, laid out to its last line,
    // against a shown QTextEdit taking the million lines as plain text.
    {
        const QString manyPath = dir.filePath(QStringLiteral("many.rtf"));
        {
            QByteArray many = "{\\rtf1\\ansi ";
            for (int i = 0; i < paragraphs; ++i)
                many += "\\par\r\n";
            many += '}';
            QFile f(manyPath);
            f.open(QIODevice::WriteOnly);
            f.write(many);
        }
        const QString lines(paragraphs, u'\n');
        QList<double> shownOurs, shownPlain;
        Bench::resetPeakMemory();
        const qint64 before = peakRssKb();
        for (int r = 0; r < (quick ? 1 : 5); ++r) {
            auto ours = [&] {
                w->EditField2->setText(QString());
                QApplication::sendPostedEvents();
                t.restart();
                responder.pushPath(manyPath);
                w->importRtf();
                QTextDocument *doc = w->EditField2->document();
                doc->documentLayout()->blockBoundingRect(doc->lastBlock());
                w->EditField2->viewport()->repaint();
                shownOurs << t.nsecsElapsed() / 1e6;
            };
            auto plain = [&] {
                QTextEdit edit;
                edit.resize(w->EditField2->size());
                edit.show();
                QApplication::sendPostedEvents();
                t.restart();
                edit.setPlainText(lines);
                edit.document()->documentLayout()->blockBoundingRect(edit.document()->lastBlock());
                edit.viewport()->repaint();
                shownPlain << t.nsecsElapsed() / 1e6;
            };
            bench::inTurn(r, ours, plain);
        }
        comparison("RTF import of 1,000,000 \\par into the shown field, laid out", shownOurs,
                   "shown QTextEdit::setPlainText of 1,000,000 lines", shownPlain, 0.0);
        std::printf("  peak memory: +%lld MB\n", (peakRssKb() - before) / 1024);
        w->EditField2->setText(QString());
    }

    // "+" of one new picture to a list of 50 camera pictures (each round adds
    // one more), against ImageMagick's convert -thumbnail of the same picture
    // given the same kind of reduced decode as ours (-define jpeg:size, twice
    // the 50-pixel picture the list shows). Both are timed inside a running
    // process: ours in this one, convert's by its own -bench 2 (the work done
    // twice inside one process at each number of threads up to its default;
    // the figure is the time of one at its default, the most threads), so
    // neither carries a process start. Alternating rounds; every round checks
    // the new row, its file and its thumbnail, and convert's thumbnail.
    const int listed = bench::pick(50, 5);
    const int addRounds = quick ? 1 : 7;
    QStringList pictures;
    {
        // the sizes of today's cameras and phones, landscape and portrait
        static const QSize sizes[] = {{4000, 3000}, {3000, 4000}, {4032, 3024}, {6000, 4000}, {4608, 3456}};
        for (int i = 0; i < listed + addRounds; ++i) {
            const QSize size = sizes[i % int(std::size(sizes))] / (quick ? 10 : 1);
            const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(1000 + i));
            if (!cameraPicture(size.width(), size.height(), quint32(i + 1)).save(path, "JPG", 90)) {
                std::fprintf(stderr, "bench_editorlists: cannot write %s\n", qPrintable(path));
                return 1;
            }
            pictures << path;
        }
    }
    // One "+": the chosen picture becomes the last row, with its thumbnail.
    const auto plus = [&](const QString &pic) {
        const int before = w->rowCount();
        t.restart();
        responder.pushPath(pic);
        w->BevelButton5_Action();
        const double ms = t.nsecsElapsed() / 1e6;
        const QTreeWidgetItem *row = w->ListBox1->topLevelItem(before);
        const QPixmap thumb = row ? row->data(0, Qt::DecorationRole).value<QPixmap>() : QPixmap();
        if (w->rowCount() != before + 1 || w->rowFile(before) != QFileInfo(pic).absoluteFilePath() || thumb.isNull()
            || thumb.width() != 50 || thumb.height() != 50
            || thumb.toImage().pixelColor(25, 25) == thumb.toImage().pixelColor(0, 0)) {
            std::fprintf(stderr, "bench_editorlists: \"+\" of %s left %d rows (of %d), the last %s with %s\n",
                         qPrintable(pic), w->rowCount(), before + 1, qPrintable(w->rowFile(w->rowCount() - 1)),
                         thumb.isNull() ? "no thumbnail" : "a wrong thumbnail");
            std::exit(1);
        }
        return ms;
    };
    for (int i = 0; i < listed; ++i)
        plus(pictures.at(i));
    Bench::resetPeakMemory();
    const qint64 idleKb = peakRssKb();
    QList<double> adds, convs;
    const QString convertOut = dir.filePath(QStringLiteral("t.jpg"));
    for (int r = 0; r < addRounds; ++r) {
        const QString pic = pictures.at(listed + r); // a new picture: no thumbnail of it is known
        const auto mine = [&] { adds << plus(pic); };
        const auto theirs = [&] {
            QFile::remove(convertOut);
            QProcess c;
            c.start(QStringLiteral("convert"), {QStringLiteral("-bench"), QStringLiteral("2"),
                                                QStringLiteral("-define"), QStringLiteral("jpeg:size=100x100"), pic,
                                                QStringLiteral("-thumbnail"), QStringLiteral("50x50"), convertOut});
            const bool ran = c.waitForFinished(120000) && c.exitStatus() == QProcess::NormalExit && c.exitCode() == 0;
            // "Performance[8]: 2i 26.415ips ...": iterations per second with 8 threads
            double ips = 0;
            int threads = 0;
            static const QRegularExpression line(QStringLiteral("Performance\\[(\\d+)\\]: \\S+ ([0-9.]+)ips"));
            auto it = line.globalMatch(QString::fromLocal8Bit(c.readAllStandardError()));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (m.captured(1).toInt() > threads) {
                    threads = m.captured(1).toInt();
                    ips = m.captured(2).toDouble();
                }
            }
            const QImage made(convertOut);
            if (!ran || ips <= 0 || std::max(made.width(), made.height()) != 50) {
                std::fprintf(stderr, "bench_editorlists: convert made no thumbnail of %s\n", qPrintable(pic));
                std::exit(1);
            }
            convs << 1000.0 / ips;
        };
        bench::inTurn(r, mine, theirs);
    }
    QList<double> fileMb;
    for (const QString &pic : pictures)
        fileMb << QFileInfo(pic).size() / 1e6;
    comparison(QStringLiteral("\"+\" to %1 camera pictures (%2 MB to %3 MB each), inside a running process")
                   .arg(listed)
                   .arg(*std::min_element(fileMb.begin(), fileMb.end()), 0, 'f', 1)
                   .arg(*std::max_element(fileMb.begin(), fileMb.end()), 0, 'f', 1)
                   .toUtf8()
                   .constData(),
               adds, "convert -define jpeg:size -thumbnail (its -bench, default threads)", convs, 2.0);
    std::printf("  peak RSS %lld MB above idle\n", (peakRssKb() - idleKb) / 1024);

    // Right-click menu with 10,000 local articles. Ours fills its article
    // submenu when it is about to show; the plain QMenu is made the same way.
    // Then the submenu itself is opened on both: ours reads the article
    // folders and fills 10,000 entries, the plain one fills 10,000 entries.
    const int articles = bench::pick(10000, 100);
    const QString root = dir.filePath(QStringLiteral("articles"));
    for (int i = 0; i < articles; ++i)
        QDir().mkpath(root + QStringLiteral("/a%1").arg(i));
    app.xs_clankyroot = root;
    QList<double> oursMenu, plainMenu, oursSub, plainSub;
    for (int r = 0; r < (quick ? 1 : 5); ++r) {
        const auto mine = [&] {
            t.restart();
            QMenu *menu = w->EditField2_ConstructContextualMenu();
            menu->popup(QPoint(10, 10));
            QApplication::sendPostedEvents();
            oursMenu << t.nsecsElapsed() / 1e6;
            auto *links = menu->findChild<QMenu *>(QStringLiteral("articleMenu"));
            t.restart();
            links->popup(QPoint(40, 10));
            QApplication::sendPostedEvents();
            oursSub << t.nsecsElapsed() / 1e6;
            if (links->actions().size() != articles) {
                std::fprintf(stderr, "the article submenu holds %lld entries\n",
                             static_cast<long long>(links->actions().size()));
                std::exit(1);
            }
            links->close();
            menu->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        const auto theirs = [&] {
            t.restart();
            QMenu plain;
            QMenu *sub = plain.addMenu(QStringLiteral("Add article link ..."));
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, articles] {
                sub->clear();
                for (int i = 0; i < articles; ++i)
                    sub->addAction(QStringLiteral(": a%1").arg(i));
            });
            plain.popup(QPoint(10, 10));
            QApplication::sendPostedEvents();
            plainMenu << t.nsecsElapsed() / 1e6;
            t.restart();
            sub->popup(QPoint(40, 10));
            QApplication::sendPostedEvents();
            plainSub << t.nsecsElapsed() / 1e6;
            sub->close();
            plain.close();
        };
        bench::inTurn(r, mine, theirs);
    }
    comparison("right-click menu, 10,000 articles", oursMenu, "plain QMenu filled the same way", plainMenu, 0);
    comparison("  its article submenu opened", oursSub, "plain QMenu, 10,000 entries", plainSub, 0);
    w->p_zmenene = false;
    w->close();
    return 0;
}
