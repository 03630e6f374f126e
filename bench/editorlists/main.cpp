// Speed of the editor's lists and contextual menu: RTF import and save of a
// 1 MB document against unrtf, adding a picture to a list of 50, and the
// right-click menu with 10,000 local articles against a plain QMenu.
//
// The RTF import is compared as the first import of a process on both sides:
// ours is this program in a child mode (a new process each round, the window
// built and shown, then its first import timed), unrtf is a whole process of
// its own (its start, about 1 ms, is part of its figure).
//
//   bench_editorlists            the figures
//   bench_editorlists --quick    small inputs, one round, no goal judged
#include "rounds.h"
#include "../common/measures.h"
#include "../common/quick.h"
#include "../common/verdict.h"
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "scriptedresponder.h"
#include "ExampleWindow.h"
#include "formcontrols.h"
#include "modulf.h"
#include "rtf.h"
#include "sah_editfield.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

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

// A child process: the window built and shown as File > New Article leaves
// it, then the first RTF import of the process, to the text laid out to its
// end and painted. Writes "milliseconds growth-kB lines" into the file out.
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
    {
        // the window settles before the user chooses the import
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
    }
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
    if (doc->blockCount() < 2) {
        std::fprintf(stderr, "bench_editorlists: the import read %d lines\n", doc->blockCount());
        return 1;
    }
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(QByteArray::number(ms) + ' ' + QByteArray::number(grown) + ' '
                   + QByteArray::number(doc->blockCount()))
               <= 0)
        return 1;
    f.close();
    std::_Exit(0); // the window's teardown is no part of the figure
}

QByteArray bigRtf()
{
    QRandomGenerator g(3);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\n";
    static const char *words[] = {"article",     "\\'9akola",   "{\\b bold}", "{\\i it}",
                                  "\\u268?esky", "{\\cf1 red}", "text"};
    while (out.size() < bench::pick(1 << 20, 20 * 1024)) {
        for (int i = 0; i < 40; ++i) {
            out += words[g.bounded(int(std::size(words)))];
            out += ' ';
        }
        out += "\\par\n";
    }
    return out + "}";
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

    // RTF import of 1 MB into the shown field, to the text laid out to its end
    // and painted, as the first import of a process (see the top of the file),
    // against unrtf writing the same document as HTML (and as plain text,
    // which does less work). Alternating rounds, the peer first in every
    // other one.
    const QString rtfPath = dir.filePath(QStringLiteral("big.rtf"));
    {
        QFile f(rtfPath);
        f.open(QIODevice::WriteOnly);
        f.write(bigRtf());
    }
    QElapsedTimer t;
    t.start();
    QList<double> ours, html, text, readerAlone;
    qint64 oursGrownKb = 0, oursProcessKb = 0, unrtfKb = 0;
    int importedLines = 0;
    const QString figures = dir.filePath(QStringLiteral("import.txt"));
    auto importOnce = [&] {
        QFile::remove(figures);
        const bench::Run run = bench::runChild({self, "--first-import", rtfPath.toStdString(), figures.toStdString()});
        QFile f(figures);
        const QList<QByteArray> got = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>();
        if (!run.ok || got.size() != 3) {
            std::fprintf(stderr, "bench_editorlists: our import's process failed\n");
            std::exit(1);
        }
        ours << got.at(0).toDouble();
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
    comparison("RTF import 1 MB, laid out, first import of a process", ours, "unrtf --html (whole process)", html,
               1.0);
    comparison("RTF import 1 MB, laid out, first import of a process", ours, "unrtf --text (whole process)", text,
               0.0);
    std::printf("  %d lines imported; the reader alone into a document (this process, warm): median %.1f ms; peak "
                "memory: ours +%lld MB during the import (its whole process %lld MB), unrtf %lld MB\n",
                importedLines, median(readerAlone), oursGrownKb / 1024, oursProcessKb / 1024, unrtfKb / 1024);
    {
        // the save below writes what an import into this window holds
        responder.pushPath(rtfPath);
        w->importRtf();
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
    responder.pushPath(dir.filePath(QStringLiteral("saved.rtf")));
    w->saveRtf();
    std::printf("RTF save of the 1 MB import: %.1f ms\n", t.nsecsElapsed() / 1e6);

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

    // "+" of one new picture to a list of 50 camera-sized pictures (each
    // round adds one more), against convert -thumbnail of the same picture
    // as a whole process (its start, about 20 ms, is part of its figure),
    // given the same kind of reduced decode as ours (-define jpeg:size, twice
    // the 50-pixel picture the list shows); alternating rounds.
    Bench::resetPeakMemory();
    const qint64 idleKb = peakRssKb();
    QImage photo(bench::pick(3000, 600), bench::pick(2000, 400), QImage::Format_RGB32);
    photo.fill(QColor(90, 120, 150));
    const QString jpg = dir.filePath(QStringLiteral("photo.jpg"));
    photo.save(jpg, "JPG", 90);
    const int listed = bench::pick(50, 5);
    for (int i = 0; i < listed; ++i)
        w->addPictureRow(jpg, false);
    QList<double> adds, convs;
    for (int r = 0; r < (quick ? 1 : 5); ++r) {
        // a new file each time: the thumbnail cache knows none of them
        const QString pic = dir.filePath(QStringLiteral("new%1.jpg").arg(r));
        photo.save(pic, "JPG", 90);
        const auto mine = [&] {
            t.restart();
            responder.pushPath(pic);
            w->BevelButton5_Action();
            adds << t.nsecsElapsed() / 1e6;
        };
        const auto theirs = [&] {
            t.restart();
            QProcess c;
            c.start(QStringLiteral("convert"), {QStringLiteral("-define"), QStringLiteral("jpeg:size=100x100"), pic,
                                                QStringLiteral("-thumbnail"), QStringLiteral("50x50"),
                                                dir.filePath(QStringLiteral("t.jpg"))});
            if (!c.waitForFinished(60000) || c.exitCode() != 0) {
                std::fprintf(stderr, "bench_editorlists: convert failed\n");
                std::exit(1);
            }
            convs << t.nsecsElapsed() / 1e6;
        };
        bench::inTurn(r, mine, theirs);
    }
    comparison(QStringLiteral("\"+\" to %1 pictures").arg(listed).toUtf8().constData(), adds,
               "convert -define jpeg:size -thumbnail (whole process)", convs, 2.0);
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
