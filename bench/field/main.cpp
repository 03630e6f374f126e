// Speed of the article field's conversions and colouring on a 1 MB body,
// each next to Qt's own rich-text conversion of the same document.
#include "../common/measures.h"
#include "../common/articlebody.h"
#include "highlightdefinition.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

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
        std::printf("   goal <= %.2f %s", goal, a / b <= goal ? "met" : "MISSED");
    std::printf("\n");
}

// Runs ours and the peer in alternating rounds, the peer first in every other one.
template <typename A, typename B>
void alternate(int rounds, QList<double> &ours, A &&a, QList<double> &theirs, B &&b)
{
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            theirs << b();
            ours << a();
        } else {
            ours << a();
            theirs << b();
        }
    }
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
double typeInTheMiddle(QTextEdit &field, int &passes)
{
    field.verticalScrollBar()->setValue(field.verticalScrollBar()->maximum() / 2);
    field.setTextCursor(field.cursorForPosition(QPoint(20, 300)));
    field.setFocus();
    passes = 0;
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
    runUntil([&] { return ticks >= 18 * 8; }, 60000);
    typist.stop();
    return gaps.stop();
}

// The time of each key typed in the middle of a shown field, until what it
// changed is laid out and painted again (the field's own update request): the
// median of 60 keys. Between keys the event loop runs
// for 5 ms, so timers (the colouring's wait, the applier) run as they would.
double perKey(QTextEdit &field)
{
    field.verticalScrollBar()->setValue(field.verticalScrollBar()->maximum() / 2);
    field.setTextCursor(field.cursorForPosition(QPoint(20, 300)));
    field.setFocus();
    QList<double> keys;
    for (int k = 0; k < 60; ++k) {
        const char c = "<b>x</b> &amp; y"[k % 16];
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        keys << timed([&] {
            QApplication::sendEvent(&field, &press);
            // the layout and the paint of what the key changed
            QApplication::sendPostedEvents();
        });
        runUntil([] { return false; }, 5);
    }
    return median(keys);
}

} // namespace

int main(int argc, char **argv)
{
    // runs on a machine without a display too
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = 5;
    const QString html = generateArticleBody(1 << 20);
    std::printf("body: %lld characters of article HTML\n", static_cast<long long>(html.size()));

    sah_editfield field;
    field.clanok_kod = html;
    field.html2styled();
    QTextDocument *doc = field.document();
    std::printf("styled text: %d characters in %d lines\n", doc->characterCount(), doc->blockCount());

    {
        // styled text -> article HTML, next to QTextDocument::toHtml() of the same document
        QList<double> ours, theirs;
        alternate(
            rounds, ours, [&] { return timed([&] { field.styled2html(false); }); }, theirs,
            [&] { return timed([&] { doc->toHtml(); }); });
        comparison("styled2html (1 MB body)", ours, "QTextDocument::toHtml()", theirs);
    }
    {
        // article HTML -> styled text, next to QTextDocument::setHtml() of the same HTML
        QList<double> ours, theirs;
        QTextDocument peer;
        alternate(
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
        std::printf("%-36s ours %8.1f ms (%s), goal < 300 ms %s (%lld runs)\n", "colouring pass (1 MB HTML)",
                    median(passes), qPrintable(spread(passes)), median(passes) < 300.0 ? "met" : "MISSED",
                    static_cast<long long>(runs.size()));
    }
    const auto shared = std::make_shared<HighlightDefinition>(std::move(def));

    // A shown code view is given the 1 MB body and coloured; a 1 ms heartbeat
    // runs from before the text is set until the view shows its colours. Next
    // to it, a bare QTextEdit shown the same way is given the same text.
    {
        QList<double> ours, theirs, oursTotal;
        qint64 oursPeak = 0;
        alternate(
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
                const bool finished = runUntil([&] { return done > 0; }, 120000);
                oursTotal << clock.nsecsElapsed() / 1e6;
                const double longest = gaps.stop();
                oursPeak = std::max(oursPeak, peakRssKb() - before);
                if (!finished)
                    std::printf("  (a round did not finish colouring)\n");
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
        std::printf("%-36s goal < 50 ms: %s; set and coloured in %.1f ms (median); peak memory +%lld MB\n", "",
                    median(ours) < 50.0 ? "met" : "MISSED", median(oursTotal), oursPeak / 1024);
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
        runUntil([&] { return done > 0; }, 120000);
        QTextEdit bare;
        bare.resize(900, 700);
        bare.show();
        bare.setPlainText(html);
        runUntil([] { return false; }, 1000);
        QList<double> ours, theirs;
        alternate(
            rounds, ours, [&] { return perKey(code); }, theirs, [&] { return perKey(bare); });
        comparison("typing in a 1 MB code view, per key", ours, "bare QTextEdit", theirs, 1.2);
        // what the gaps are while typing goes on with colouring passes between
        int passes = done;
        const double typingLongest = typeInTheMiddle(code, passes);
        std::printf("%-36s ours %8.1f ms, goal < 50 ms %s\n", "  longest gap while typing, coloured", typingLongest,
                    typingLongest < 50.0 ? "met" : "MISSED");
    }
    return 0;
}
