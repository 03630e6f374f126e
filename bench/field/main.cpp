// Speed of the article field's conversions and colouring on a 1 MB body,
// each next to Qt's own rich-text conversion of the same document.
#include "../common/articlebody.h"
#include "highlightdefinition.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

namespace {

template <typename F>
double bestOf(int runs, F &&f)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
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

void line(const char *what, double ours, const char *peerName, double peer)
{
    std::printf("%-34s ours %8.1f ms   %-28s %8.1f ms   ratio %.2f\n", what, ours, peerName, peer, ours / peer);
}

} // namespace

int main(int argc, char **argv)
{
    // runs on a machine without a display too
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString html = generateArticleBody(1 << 20);
    std::printf("body: %lld characters of article HTML\n", static_cast<long long>(html.size()));

    sah_editfield field;
    field.clanok_kod = html;
    field.html2styled();
    QTextDocument *doc = field.document();
    std::printf("styled text: %d characters in %d lines\n", doc->characterCount(), doc->blockCount());

    // styled text -> article HTML, next to QTextDocument::toHtml() of the same document
    QString ours;
    const double write = bestOf(3, [&] {
        field.styled2html(false);
        ours = field.clanok_kod;
    });
    QString qtHtml;
    const double qtWrite = bestOf(3, [&] { qtHtml = doc->toHtml(); });
    line("styled2html (1 MB body)", write, "QTextDocument::toHtml()", qtWrite);

    // article HTML -> styled text, next to QTextDocument::setHtml() of the same HTML
    const double read = bestOf(3, [&] {
        field.clanok_kod = html;
        field.html2styled();
    });
    QTextDocument peer;
    const double qtRead = bestOf(3, [&] { peer.setHtml(html); });
    line("html2styled (1 MB body)", read, "QTextDocument::setHtml()", qtRead);

    // one colouring pass over the 1 MB HTML with the built-in definition
    auto def = HighlightDefinition();
    def.loadFromXml(HighlightDefinition::builtInXml());
    ColourRuns runs;
    const double pass = bestOf(3, [&] { def.highlight(html, runs); });
    std::printf("%-34s ours %8.1f ms   goal %8.1f ms               %s (%lld runs)\n", "colouring pass (1 MB HTML)",
                pass, 300.0, pass < 300.0 ? "met" : "MISSED", static_cast<long long>(runs.size()));

    // For comparison: the same text set into a shown field without colours;
    // the gaps here are Qt's own layout of the text.
    {
        sah_editfield plain;
        plain.resize(900, 700);
        plain.show();
        runUntil([&] { return false; }, 100);
        GapMeter gaps;
        QElapsedTimer clock;
        clock.start();
        plain.setText(html);
        const double setMs = clock.nsecsElapsed() / 1e6;
        gaps.start();
        runUntil([&] { return false; }, 1500);
        std::printf("%-34s ours %8.1f ms   (setting the text %.1f ms; no colours, for reference)\n",
                    "  shown field, longest gap", gaps.stop(), setMs);
    }

    // A shown field in code view: the body is set, coloured in the background
    // and the colours applied without holding up the event loop.
    const auto shared = std::make_shared<HighlightDefinition>(std::move(def));
    sah_editfield code;
    code.resize(900, 700);
    code.show();
    code.setSyntax(shared);
    runUntil([&] { return false; }, 100);
    int done = 0;
    QObject::connect(&code, &SyntaxHighlightEditField::HighlightingDone, [&] { ++done; });
    const auto idle = [&] { return done > 0; };
    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    code.setText(html);
    const double setMs = clock.nsecsElapsed() / 1e6;
    gaps.start();
    code.startThreadedHighlight();
    const bool finished = runUntil(idle, 120000);
    const double colouredMs = clock.nsecsElapsed() / 1e6;
    const double longest = gaps.stop();
    std::printf("%-34s ours %8.1f ms   (of it setting the text %.1f ms)%s\n", "shown field: set 1 MB, coloured",
                colouredMs, setMs, finished ? "" : "  NOT FINISHED");
    std::printf("%-34s ours %8.1f ms   goal %8.1f ms               %s\n", "  longest gap of a 1 ms timer", longest,
                50.0, longest < 50.0 ? "met" : "MISSED");

    const double typingLongest = typeInTheMiddle(code, done);
    const bool settled = runUntil(idle, 60000);
    std::printf("%-34s ours %8.1f ms   goal %8.1f ms               %s (%d passes shown)%s\n",
                "  longest gap while typing", typingLongest, 50.0, typingLongest < 50.0 ? "met" : "MISSED", done,
                settled ? "" : "  NOT SETTLED");
    // the same typing into the same text without colours: Qt's own share
    clock.restart();
    code.stopHighlighting();
    std::printf("%-34s ours %8.1f ms\n", "  leaving the code view (colours off)", clock.nsecsElapsed() / 1e6);
    const double plainTyping = typeInTheMiddle(code, done);
    std::printf("%-34s ours %8.1f ms   (no colours, for reference)\n", "  longest gap while typing", plainTyping);
    return 0;
}
