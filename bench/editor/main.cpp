// Speed of the article editor window: the first New Article of a run (the
// window made, shown and painted, and the longest stall of the event loop
// meanwhile) against a bare window with one text field, each in a process of
// its own; opening an article of 10 languages with a 1 MB body each, and
// typing into the body in text and code mode, each next to a bare QTextEdit
// doing the same; memory of the undo history.
//
//   bench_editor              the figures
//   bench_editor --quick      small bodies, one round, no goal judged
//
// Opening has no peer: no bare program turns the article pages into the
// styled text our field holds (Qt's nearest, QTextDocument::setHtml() of the
// page, is set beside that conversion in bench_field), so our time stands
// alone. Typing is compared with a bare QTextEdit holding the very same
// document (a copy of our field's), typed into at the same place with the
// same key events (see sameStart).
#include "../common/articlebody.h"
#include "../common/measures.h"
#include "../common/quick.h"
#include "../common/verdict.h"
#include "app.h"
#include "appfolder.h"
#include "ExampleWindow.h"
#include "menu.h"
#include "modulf.h"
#include "modulf_article.h"
#include "rounds.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

double idleMs(QElapsedTimer &t)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

QStringList readPages(const QString &dir)
{
    QStringList out;
    for (int i = 0; i < 10; ++i) {
        QFile f(dir + QStringLiteral("/page%1.html").arg(i));
        f.open(QIODevice::ReadOnly);
        out.append(QString::fromUtf8(f.readAll()));
    }
    return out;
}

struct Typing {
    double median = 0, longest = 0;
};

Typing typeKeys(QWidget *target, QWidget *paint, int count)
{
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        const QChar c = QChar(u'a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
        paint->repaint();
        QApplication::sendPostedEvents();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.last()};
}

// Waits for the first paint of w while a 1 ms heartbeat measures the longest
// gap of the event loop; then lets the loop run 300 ms more, so that work
// put off until after the paint is counted as a stall too.
struct FirstWindow {
    double painted = 0, stall = 0;
};

class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

FirstWindow timeFirstWindow(const std::function<QWidget *()> &make)
{
    // the program idles before the user asks for the window
    {
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
    }
    FirstWindow r;
    QElapsedTimer clock, beat;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        r.stall = std::max(r.stall, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });
    heartbeat.start();
    clock.start();
    beat.start();
    PaintWatch watch;
    QWidget *w = make();
    w->installEventFilter(&watch);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(&watch);
    r.stall = std::max(r.stall, beat.nsecsElapsed() / 1e6);
    beat.restart();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch.painted && r.painted == 0) {
            r.painted = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
        }
    });
    poll.start(0);
    loop.exec();
    r.stall = std::max(r.stall, beat.nsecsElapsed() / 1e6);
    return r;
}

// A child process: one first window, ours ("--first-new-article") or the
// peer's ("--first-bare-window"); prints "painted stall VmHWM-kB".
int firstWindowChild(bool ours, int argc, char *argv[])
{
    QApplication qa(argc, argv);
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    std::unique_ptr<App> app;
    if (ours) {
        // what start-up has done before the user can ask for a new article
        app = std::make_unique<App>();
        app->xs_weblangs = {QStringLiteral("sk"), QStringLiteral("en")};
        app->xs_sellang = QStringLiteral("sk");
        ModulF::loadSyntaxDefinition();
        ModulF::read_rpreview(app->xs_sellang);
        Menu::instance(); // the menu bar's actions exist from start-up
    }
    const FirstWindow r = timeFirstWindow([ours]() -> QWidget * {
        if (ours) {
            // what File > New Article does
            auto *w = new ExampleWindow;
            w->startujem = false;
            w->show();
            return w;
        }
        auto *w = new QMainWindow;
        w->setCentralWidget(new QTextEdit);
        w->resize(800, 580);
        w->show();
        return w;
    });
    std::printf("%.2f %.2f %lld\n", r.painted, r.stall, peakRssKb());
    std::fflush(stdout);
    std::_Exit(0); // the windows' teardown is no part of the figure
}

struct Stats {
    double median = 0, spread = 0;
};

Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return {};
    return {median(v), v.last() - v.first()};
}

// Alternating rounds of child processes, the peer first in every other
// round; false when a child gave no figures.
bool firstNewArticle(int rounds)
{
    QList<double> ourPaint, ourStall, ourMem, peerPaint, peerStall, peerMem;
    bool ok = true;
    auto run = [&ok](const char *mode, QList<double> &paint, QList<double> &stall, QList<double> &mem) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        p.waitForFinished(60000);
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || f.size() != 3 || f.at(0).toDouble() <= 0) {
            std::fprintf(stderr, "%s: no figures (%s)\n", mode, p.readAllStandardError().constData());
            ok = false;
            return;
        }
        paint << f.at(0).toDouble();
        stall << f.at(1).toDouble();
        mem << f.at(2).toDouble() / 1024.0;
    };
    for (int i = 0; i < rounds && ok; ++i) {
        if (i % 2) {
            run("--first-bare-window", peerPaint, peerStall, peerMem);
            run("--first-new-article", ourPaint, ourStall, ourMem);
        } else {
            run("--first-new-article", ourPaint, ourStall, ourMem);
            run("--first-bare-window", peerPaint, peerStall, peerMem);
        }
    }
    if (!ok)
        return false;
    const Stats op = stats(ourPaint), pp = stats(peerPaint), os = stats(ourStall), ps = stats(peerStall),
                om = stats(ourMem), pm = stats(peerMem);
    std::printf("%sfirst New Article painted (%d alternating rounds, whole processes): median ours %.1f ms%s, bare "
                "QMainWindow+QTextEdit %.1f ms, ratio %.2f, spread ours %.1f / peer %.1f ms; longest stall ours "
                "%.1f ms%s (spread %.1f), peer %.1f ms; peak RSS ours %.0f MB, peer %.0f MB\n",
                bench::quickPrefix(), rounds, op.median, bench::judge(op.median, "<", 300, " ms").c_str(), pp.median,
                op.median / std::max(pp.median, 0.001), op.spread, pp.spread, os.median,
                bench::judge(os.median, "<", 100, " ms").c_str(), os.spread, ps.median, om.median, pm.median);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // QtWebEngine refuses to start as root without this
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const bool quick = bench::takeQuick(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--first-new-article") == 0)
        return firstWindowChild(true, argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--first-bare-window") == 0)
        return firstWindowChild(false, argc, argv);
    QApplication qa(argc, argv);
    const bool firstOnly = argc > 1 && qstrcmp(argv[1], "--first-only") == 0;
    if (!firstNewArticle(quick ? 1 : firstOnly ? 9 : 7))
        return 1;
    if (firstOnly)
        return 0;
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    App app;
    ModulF::loadSyntaxDefinition();
    for (int i = 0; i < 10; ++i) {
        app.xs_weblangs.append(QStringLiteral("l%1").arg(i));
        QFile f(dir.path() + QStringLiteral("/page%1.html").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(generateArticleBody(quick ? 20 * 1024 : 1 << 20).toUtf8());
    }
    app.xs_sellang = QStringLiteral("l0");

    // opening: our window alone (see the top of the file), medians of rounds
    const int rounds = quick ? 1 : 5;
    QList<double> opening;
    ExampleWindow *w = nullptr;
    for (int r = 0; r < rounds; ++r) {
        if (w) {
            w->p_zmenene = false;
            w->close();
            delete w;
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QElapsedTimer t;
        t.start();
        const QStringList pages = readPages(dir.path());
        w = new ExampleWindow;
        w->show();
        w->avar_artlang = -2;
        w->avar_maintext = pages;
        {
            const QSignalBlocker quiet(w->st_tc_jazyk_clanku_popup);
            w->st_tc_jazyk_clanku_popup->setCurrentIndex(-1);
        }
        w->st_tc_jazyk_clanku_popup->setCurrentIndex(0);
        w->startujem = false;
        w->rychlynahlad();
        opening << idleMs(t);
    }
    if (w->EditField2->document()->characterCount() < 2) {
        std::fprintf(stderr, "bench_editor: the opened article shows no text\n");
        return 1;
    }
    const Stats openStats = stats(opening);
    std::printf("open 10 x %d KB: ours %.1f ms (spread %.1f ms), median of %d rounds; no peer (none holds the same "
                "styled text; the conversion is compared with QTextDocument::setHtml() in bench_field)\n",
                quick ? 20 : 1024, openStats.median, openStats.spread, rounds);

    // typing: alternating rounds against a bare QTextEdit set up as our field
    // is (see sameStart), the same key events, up to each key's paint
    const int keys = quick ? 5 : 40;
    QTextEdit bare;
    bare.show();
    QTextEdit *field = w->EditField2;
    // The bare field gets a copy of our field's document and what decides the
    // work of a key: the cursor's place (a copy's cursor stands at the start
    // of the document, where each key moves the layout of the whole text
    // below it; in text mode ours stands at the end: typed at the start, the
    // bare field took 3.3 ms a key, at our place 0.3 ms), the undo setting
    // (our field keeps its own history and has the document's off), the
    // wrapping, the viewport's size and the scroll position.
    const auto sameStart = [&] {
        bare.setDocument(field->document()->clone(&bare));
        bare.setUndoRedoEnabled(field->isUndoRedoEnabled());
        bare.setLineWrapMode(field->lineWrapMode());
        bare.setWordWrapMode(field->wordWrapMode());
        bare.setTabStopDistance(field->tabStopDistance());
        bare.setFont(field->font());
        bare.resize(bare.size() + field->viewport()->size() - bare.viewport()->size());
        QApplication::sendPostedEvents();
        QTextCursor c(bare.document());
        c.setPosition(field->textCursor().position());
        bare.setTextCursor(c);
        bare.verticalScrollBar()->setValue(field->verticalScrollBar()->value());
        bare.horizontalScrollBar()->setValue(field->horizontalScrollBar()->value());
    };
    bool typed = true;
    const auto typeInto = [&](QTextEdit *into) {
        into->setFocus();
        const int before = into->document()->characterCount();
        const Typing t = typeKeys(into, into->viewport(), keys);
        if (into->document()->characterCount() != before + keys) {
            std::fprintf(stderr, "bench_editor: %d of %d keys arrived in the %s field\n",
                         into->document()->characterCount() - before, keys, into == field ? "article" : "bare");
            typed = false;
        }
        return t;
    };
    const auto typing = [&](const char *mode) {
        sameStart();
        QList<double> ours, peer, longest, peerLongest;
        for (int r = 0; r < rounds; ++r) {
            const auto mine = [&] {
                const Typing t = typeInto(field);
                ours << t.median;
                longest << t.longest;
            };
            const auto theirs = [&] {
                const Typing t = typeInto(&bare);
                peer << t.median;
                peerLongest << t.longest;
            };
            bench::inTurn(r, mine, theirs);
        }
        const Stats o = stats(ours), p = stats(peer);
        const double ratio = o.median / std::max(p.median, 0.001);
        std::printf("%styping, %s mode, key to paint: median ours %.2f ms (spread %.2f), bare QTextEdit set up alike "
                    "%.2f ms (spread %.2f), ratio %.2f%s; longest key of a round, median: ours %.1f ms%s (spread "
                    "%.1f), bare %.1f ms (spread %.1f); %d alternating rounds of %d keys\n",
                    bench::quickPrefix(), mode, o.median, o.spread, p.median, p.spread, ratio,
                    bench::judge(ratio, "<=", 1.2).c_str(), stats(longest).median,
                    bench::judge(stats(longest).median, "<", 100, " ms").c_str(), stats(longest).spread,
                    stats(peerLongest).median, stats(peerLongest).spread, rounds, keys);
    };
    typing("text");
    w->RadioButtonKodText[1]->setChecked(true);
    typing("code");
    std::printf("  (code mode here up to the key's paint; until its colours are painted: bench_field)\n");
    if (!typed)
        return 1;

    // The undo history's snapshots, as its timer takes them while the user
    // types in text mode: one key, then one snapshot (the styled text turned
    // into the article's HTML and kept), 100 in each of 5 rounds; the longest
    // of each round, judged on their median. Every snapshot must hold the key
    // typed before it.
    w->RadioButtonKodText[0]->setChecked(true);
    const int snapshots = quick ? 10 : 100;
    QList<double> longestSnapshots;
    QString previous;
    for (int r = 0; r < rounds; ++r) {
        double longest = 0;
        for (int i = 0; i < snapshots; ++i) {
            typeKeys(field, field->viewport(), 1);
            QElapsedTimer s;
            s.start();
            w->Timer1_Action();
            longest = std::max(longest, s.nsecsElapsed() / 1e6);
            if (w->ur_historia.isEmpty() || w->ur_historia.last() == previous) {
                std::fprintf(stderr, "bench_editor: snapshot %d kept no new text\n", r * snapshots + i + 1);
                return 1;
            }
            previous = w->ur_historia.last();
        }
        longestSnapshots << longest;
    }
    const Stats snap = stats(longestSnapshots);
    std::printf("%s%d rounds of %d snapshots of a %d KB body in text mode, a key before each: %lld kept, longest of a "
                "round: median %.1f ms%s (spread %.1f), peak RSS %lld MB (history cap %lld MB)\n",
                bench::quickPrefix(), rounds, snapshots, quick ? 20 : 1024, qint64(w->ur_historia.size()), snap.median,
                bench::judge(snap.median, "<", 100, " ms").c_str(), snap.spread, peakRssKb() / 1024,
                ExampleWindow::undoMaxBytes / (1024 * 1024));
    w->p_zmenene = false;
    w->close();
    return 0;
}
