// Speed of the article field's conversions and colouring on a 1 MB body,
// each next to Qt's own rich-text conversion of the same document.
//
//   bench_field            the figures
//   bench_field --quick    a 30 KB body, one round, no goal judged
//   bench_field --callgrind-keys ours|bare
//                          keys typed for callgrind to count (see callgrindKeys)
//
// A colouring that does not end (within 2 minutes, 20 s in the quick run),
// or that ends with the field not showing the colours it should, fails either
// run: once the shown code view is given its text and coloured, every block
// in view must show the colours a pass of the definition gives the text (and
// some must be coloured); after each key typed, the block typed in must show
// the field's colours, and some.
#include "../common/measures.h"
#include "../common/articlebody.h"
#include "../common/quick.h"
#include "../common/verdict.h"
#include "highlightdefinition.h"
#include "sah_editfield.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cstdio>

namespace {

using Bench::median;
using Bench::peakRssKb;
using Bench::resetPeakMemory;
using Bench::statusKb;

QString spread(const QList<double> &v)
{
    return QStringLiteral("%1-%2")
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
}

// One comparison line: medians, spreads (lowest to highest), ratio.
void comparison(const char *what, const QList<double> &ours, const char *peer, const QList<double> &theirs,
                double goal = 0, const char *unit = "ms")
{
    const double a = median(ours), b = median(theirs);
    std::printf("%-36s ours %8.2f %s (%s)   %-26s %8.2f %s (%s)   ratio %.2f, %lld alternating rounds", what, a, unit,
                qPrintable(spread(ours)), peer, b, unit, qPrintable(spread(theirs)), a / b,
                static_cast<long long>(ours.size()));
    if (goal > 0)
        std::printf("%s", bench::judge(a / b, "<=", goal).c_str());
    std::printf("\n");
}

template <typename F>
double timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// The longest wait between ticks of a 1 ms timer: how long the event loop was
// held up while it ran.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// A colouring that never ends fails the run, the quick one too.
void mustHaveColoured(bool coloured, const char *where)
{
    if (coloured)
        return;
    std::fprintf(stderr, "bench_field: %s: the colouring did not end\n", where);
    std::exit(1);
}

// The colour each character of block shows (0 where it shows none), from the
// formats its layout draws with.
QList<QRgb> shownColours(const QTextBlock &block)
{
    QList<QRgb> shown(std::max(0, block.length() - 1), 0);
    for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
        if (!r.format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        const QRgb colour = r.format.foreground().color().rgb() | 0xFF000000u;
        for (qsizetype i = std::max(0, r.start); i < std::min<qsizetype>(shown.size(), r.start + r.length); ++i)
            shown[i] = colour;
    }
    return shown;
}

// The colours runs give the characters of block (0 where none).
QList<QRgb> runColours(const ColourRuns &runs, const QTextBlock &block)
{
    QList<QRgb> wanted(std::max(0, block.length() - 1), 0);
    const int from = block.position();
    const int to = from + int(wanted.size());
    auto it = std::upper_bound(runs.cbegin(), runs.cend(), from, [](int pos, const ColourRun &r) { return pos < r.start; });
    if (it != runs.cbegin())
        --it;
    for (; it != runs.cend() && it->start < to; ++it)
        for (int i = std::max(it->start, from); i < std::min(it->start + it->length, to); ++i)
            wanted[i - from] = it->colour | 0xFF000000u;
    return wanted;
}

// Empty when the block (or, without it, the blocks in the field's view) show
// exactly the colours of runs and some of them are coloured, else what is wrong.
QString colourProblem(const QTextEdit &field, const ColourRuns &runs, QTextBlock block = QTextBlock())
{
    const bool viewToo = !block.isValid();
    const int top = field.verticalScrollBar()->value();
    const int bottom = top + field.viewport()->height();
    const auto *layout = field.document()->documentLayout();
    if (viewToo) {
        // the one at the top of the view, by walking (a hit test is not to be
        // trusted while the document is still being laid out)
        block = field.document()->begin();
        while (block.next().isValid() && layout->blockBoundingRect(block).bottom() < top)
            block = block.next();
    }
    const QTextBlock first = block;
    int coloured = 0;
    for (; block.isValid(); block = block.next()) {
        if (block != first && layout->blockBoundingRect(block).top() > bottom)
            break;
        const QList<QRgb> shown = shownColours(block);
        if (shown != runColours(runs, block))
            return QStringLiteral("line %1 does not show its colours").arg(block.blockNumber() + 1);
        coloured += int(std::count_if(shown.begin(), shown.end(), [](QRgb c) { return c != 0; }));
        if (!viewToo)
            break;
    }
    if (coloured == 0)
        return QStringLiteral("%1 from line %2 shows no colour").arg(viewToo ? "the view" : "the line").arg(first.blockNumber() + 1);
    return QString();
}

// A colouring that coloured nothing, or not what it should, fails the run.
void mustShowColours(const QString &problem, const char *where)
{
    if (problem.isEmpty())
        return;
    std::fprintf(stderr, "bench_field: %s: %s\n", where, qPrintable(problem));
    std::exit(1);
}

// How long a colouring may take before it counts as never ending.
int colouringLimitMs()
{
    return bench::pick(120000, 20000);
}

// Runs the event loop until done() holds or the time is up; false when it is up.
template <typename F>
bool runUntil(F &&done, int milliseconds)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() > milliseconds)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

// Paced typing in the middle of a shown field: bursts of eight keys 40 ms
// apart, each followed by a pause of 400 ms in which a colouring pass starts
// and ends. Gives the longest gap of a 1 ms timer meanwhile.
double typeInTheMiddle(QTextEdit &field)
{
    field.verticalScrollBar()->setValue(field.verticalScrollBar()->maximum() / 2);
    field.setTextCursor(field.cursorForPosition(QPoint(20, 300)));
    field.setFocus();
    int ticks = 0;
    int keys = 0;
    QTimer typist;
    typist.setInterval(40);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (ticks++ % 18 >= 8)
            return;
        const char c = "<b>x</b> &amp; y"[keys++ % 16];
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(&field, &press);
    });
    GapMeter gaps;
    gaps.start();
    typist.start();
    runUntil([&] { return ticks >= 18 * bench::pick(3, 1); }, 60000);
    typist.stop();
    return gaps.stop();
}

// The time of each key typed in the middle of a shown field, until what it
// changed is laid out and painted again (the field's own update request) and,
// in a coloured field, until the colouring the key starts has been applied
// and painted too: the median of 60 keys. The colouring waits 200 ms after a
// key for the next one; that pause is the typist's, not work, so it is cut
// short (the wait's own slot is called when the key is done). Between keys
// the event loop runs for 5 ms. *untilPainted gets the median of the keys up
// to their first paint alone.
double perKey(QTextEdit &field, SyntaxHighlightEditField *coloured, double *untilPainted = nullptr, int count = 0)
{
    field.verticalScrollBar()->setValue(field.verticalScrollBar()->maximum() / 2);
    field.setTextCursor(field.cursorForPosition(QPoint(20, 300)));
    field.setFocus();
    QList<double> keys, painted;
    if (count <= 0)
        count = bench::pick(60, 4);
    for (int k = 0; k < count; ++k) {
        const char c = "<b>x</b> &amp; y"[k % 16];
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(&field, &press);
        // the layout and the paint of what the key changed
        QApplication::sendPostedEvents();
        painted << clock.nsecsElapsed() / 1e6;
        if (coloured) {
            if (!coloured->keyListener()->isActive()) {
                std::fprintf(stderr, "bench_field: the key started no colouring\n");
                std::exit(1);
            }
            QEventLoop loop;
            bool finished = false;
            const auto done = QObject::connect(coloured, &SyntaxHighlightEditField::HighlightingDone, &loop, [&] {
                finished = true;
                loop.quit();
            });
            QTimer::singleShot(colouringLimitMs(), &loop, &QEventLoop::quit);
            coloured->keyListener()->stop();
            coloured->startThreadedHighlight(); // what the wait's timeout does
            loop.exec();
            QObject::disconnect(done);
            mustHaveColoured(finished, "a key typed in the code view");
            // the paint of the colours applied
            QApplication::sendPostedEvents();
        }
        keys << clock.nsecsElapsed() / 1e6;
        if (coloured)
            mustShowColours(colourProblem(field, coloured->colourRuns(), field.textCursor().block()),
                            "the line typed in");
        runUntil([] { return false; }, 5);
    }
    if (untilPainted)
        *untilPainted = median(painted);
    return median(keys);
}

// Keys 61 to 240 of --callgrind-keys: what callgrind counts (--toggle-collect).
[[gnu::noinline]] double measuredKeys(QTextEdit &field, SyntaxHighlightEditField *coloured)
{
    return perKey(field, coloured, nullptr, 180);
}

// --callgrind-keys ours|bare: the 1 MB body in a shown code view, coloured
// (ours), or in a shown bare QTextEdit, laid out to its end; then 240 keys
// typed in its middle as the per-key figure types them, keys 61 to 240 inside
// measuredKeys. Run under callgrind, collecting only there and counting the
// GUI thread alone:
//   valgrind --tool=callgrind --separate-threads=yes --toggle-collect='*measuredKeys*'
//            --callgrind-out-file=keys-ours.%p bench_field --callgrind-keys ours
// and the instructions a key are the total of the main thread's file (the one
// ending in -01) divided by 180.
int callgrindKeys(const QString &which)
{
    const QString html = generateArticleBody(1 << 20);
    auto def = std::make_shared<HighlightDefinition>();
    def->loadFromXml(HighlightDefinition::builtInXml());
    std::unique_ptr<QTextEdit> field;
    SyntaxHighlightEditField *coloured = nullptr;
    if (which == QLatin1String("ours")) {
        auto code = std::make_unique<sah_editfield>();
        coloured = code.get();
        field = std::move(code);
    } else if (which == QLatin1String("bare")) {
        field = std::make_unique<QTextEdit>();
    } else {
        std::fprintf(stderr, "bench_field: --callgrind-keys ours|bare\n");
        return 2;
    }
    field->resize(900, 700);
    field->show();
    if (coloured) {
        coloured->setSyntax(def);
        int done = 0;
        QObject::connect(coloured, &SyntaxHighlightEditField::HighlightingDone, [&] { ++done; });
        coloured->setText(html);
        coloured->startThreadedHighlight();
        mustHaveColoured(runUntil([&] { return done > 0; }, 20 * colouringLimitMs()), "the code view to type in");
    } else {
        field->setPlainText(html);
    }
    QTextDocument *doc = field->document();
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    runUntil([] { return false; }, 100);
    perKey(*field, coloured, nullptr, 60);
    const double ms = measuredKeys(*field, coloured);
    std::printf("%s: keys 61-240 typed, median %.1f ms a key\n", qPrintable(which), ms);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = bench::takeQuick(argc, argv);
    // runs on a machine without a display too
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--callgrind-keys") == 0)
        return callgrindKeys(QString::fromLocal8Bit(argv[2]));
    const int rounds = quick ? 1 : 5;
    const QString html = generateArticleBody(quick ? 30 * 1024 : 1 << 20);
    std::printf("body: %lld characters of article HTML\n", static_cast<long long>(html.size()));

    sah_editfield field;
    field.clanok_kod = html;
    field.html2styled();
    QTextDocument *doc = field.document();
    std::printf("styled text: %d characters in %d lines\n", doc->characterCount(), doc->blockCount());

    {
        // styled text -> article HTML, next to QTextDocument::toHtml() of the same document
        QList<double> ours, theirs;
        Bench::alternate(
            rounds, ours, [&] { return timed([&] { field.styled2html(false); }); }, theirs,
            [&] { return timed([&] { doc->toHtml(); }); });
        comparison("styled2html (1 MB body)", ours, "QTextDocument::toHtml()", theirs);
    }
    {
        // article HTML -> styled text, next to QTextDocument::setHtml() of the same HTML
        QList<double> ours, theirs;
        QTextDocument peer;
        Bench::alternate(
            rounds, ours,
            [&] {
                return timed([&] {
                    field.clanok_kod = html;
                    field.html2styled();
                });
            },
            theirs, [&] { return timed([&] { peer.setHtml(html); }); });
        comparison("html2styled (1 MB body)", ours, "QTextDocument::setHtml()", theirs);
    }

    // one colouring pass over the 1 MB HTML with the built-in definition
    auto def = HighlightDefinition();
    def.loadFromXml(HighlightDefinition::builtInXml());
    {
        ColourRuns runs;
        QList<double> passes;
        for (int r = 0; r < rounds; ++r)
            passes << timed([&] { def.highlight(html, runs); });
        std::printf("%-36s ours %8.1f ms (%s)%s (%lld runs)\n", "colouring pass (1 MB HTML)", median(passes),
                    qPrintable(spread(passes)), bench::judge(median(passes), "<", 300, " ms").c_str(),
                    static_cast<long long>(runs.size()));
    }
    const auto shared = std::make_shared<HighlightDefinition>(std::move(def));

    // A shown code view is given the 1 MB body and coloured; a 1 ms heartbeat
    // runs from before the text is set until the view shows its colours. Next
    // to it, a bare QTextEdit shown the same way is given the same text.
    {
        QList<double> ours, theirs, oursTotal;
        qint64 oursPeak = 0;
        Bench::alternate(
            rounds, ours,
            [&] {
                sah_editfield code;
                code.resize(900, 700);
                code.show();
                code.setSyntax(shared);
                runUntil([] { return false; }, 100);
                int done = 0;
                QObject::connect(&code, &SyntaxHighlightEditField::HighlightingDone, [&] { ++done; });
                Bench::resetPeakMemory();
                const qint64 before = peakRssKb();
                GapMeter gaps;
                gaps.start();
                QElapsedTimer clock;
                clock.start();
                QTimer::singleShot(0, &code, [&] {
                    code.setText(html);
                    code.startThreadedHighlight();
                });
                const bool finished = runUntil([&] { return done > 0; }, colouringLimitMs());
                oursTotal << clock.nsecsElapsed() / 1e6;
                const double longest = gaps.stop();
                oursPeak = std::max(oursPeak, peakRssKb() - before);
                mustHaveColoured(finished, "the shown code view given its text");
                ColourRuns wanted;
                shared->highlight(code.Text(), wanted);
                mustShowColours(colourProblem(code, wanted),
                                "the shown code view given its text");
                return longest;
            },
            theirs,
            [&] {
                QTextEdit bare;
                bare.resize(900, 700);
                bare.show();
                runUntil([] { return false; }, 100);
                GapMeter gaps;
                gaps.start();
                QTimer::singleShot(0, &bare, [&] { bare.setPlainText(html); });
                runUntil([] { return false; }, 600);
                return gaps.stop();
            });
        comparison("shown code view: set 1 MB + colour, longest gap", ours, "bare QTextEdit, set only", theirs);
        std::printf("%-36s longest gap%s; set and coloured in %.1f ms (median); peak memory +%lld MB\n", "",
                    bench::judge(median(ours), "<", 50, " ms").c_str(), median(oursTotal), oursPeak / 1024);
    }

    // Typing in the middle of the shown, coloured 1 MB code view, per key,
    // against a bare QTextEdit holding the same text.
    {
        sah_editfield code;
        code.resize(900, 700);
        code.show();
        code.setSyntax(shared);
        int done = 0;
        QObject::connect(&code, &SyntaxHighlightEditField::HighlightingDone, [&] { ++done; });
        code.setText(html);
        code.startThreadedHighlight();
        mustHaveColoured(runUntil([&] { return done > 0; }, colouringLimitMs()), "the code view to type in");
        QTextEdit bare;
        bare.resize(900, 700);
        bare.show();
        bare.setPlainText(html);
        runUntil([] { return false; }, 1000);
        QList<double> ours, theirs, oursPainted;
        Bench::alternate(
            rounds, ours,
            [&] {
                double painted = 0;
                const double coloured = perKey(code, &code, &painted);
                oursPainted << painted;
                return coloured;
            },
            theirs, [&] { return perKey(bare, nullptr); });
        comparison("typing in a 1 MB code view, per key to colours painted", ours, "bare QTextEdit, key to paint",
                   theirs, quick ? 0 : 1.2);
        comparison("  the same keys up to their first paint", oursPainted, "bare QTextEdit, key to paint", theirs,
                   0);
        // what the gaps are while typing goes on with colouring passes between,
        // next to those of the bare field typed in the same way
        QList<double> oursGaps, theirGaps;
        const int passesBefore = done;
        Bench::alternate(
            rounds, oursGaps, [&] { return typeInTheMiddle(code); }, theirGaps, [&] { return typeInTheMiddle(bare); });
        comparison("  longest gap while typing, coloured", oursGaps, "bare QTextEdit, typed alike", theirGaps);
        std::printf("%-36s longest gap, median of rounds%s; %d colouring passes shown meanwhile\n", "",
                    bench::judge(median(oursGaps), "<", 50, " ms").c_str(), done - passesBefore);
    }
    return 0;
}
