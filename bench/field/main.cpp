// Speed of the article field's conversions and colouring on a 1 MB body,
// each next to Qt's own rich-text conversion of the same document.
#include "highlightdefinition.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextDocument>

#include <cstdio>

namespace {

QString generateBody(int targetChars)
{
    QRandomGenerator g(42);
    static const char *words[] = {"article", "the", "writer", "of", "Vorna", "site", "picture", "text",
                                  "column", "and", "news", "a", "editor", "page", "link", "today"};
    auto word = [&] { return QString::fromLatin1(words[g.bounded(int(std::size(words)))]); };
    QString html;
    html.reserve(targetChars + 4096);
    int pic = 1;
    while (html.size() < targetChars) {
        if (!html.isEmpty()) html += QLatin1String("\r\r");
        switch (g.bounded(5)) {
        case 1: html += QLatin1String("<p class=\"p_align_center\">"); break;
        case 2: html += QLatin1String("<p class=\"p_align_right\">"); break;
        default: html += QLatin1String("<p>"); break;
        }
        const int lines = int(g.bounded(1, 4));
        for (int l = 0; l < lines; ++l) {
            if (l) html += QLatin1String("<br />\r");
            const int n = int(g.bounded(20, 60));
            for (int w = 0; w < n; ++w) {
                if (w) html += u' ';
                switch (g.bounded(14)) {
                case 0: html += QLatin1String("<strong>") + word() + QLatin1String("</strong>"); break;
                case 1: html += QLatin1String("<em>") + word() + u' ' + word() + QLatin1String("</em>"); break;
                case 2:
                    html += QLatin1String("<font color=\"#") + QString::number(g.bounded(0x1000000) | 0x100000, 16).toUpper()
                            + QLatin1String("\">") + word() + QLatin1String("</font>");
                    break;
                case 3:
                    html += QLatin1String("<a href=\"http://example.org/") + word() + QLatin1String("\" target=\"_new\">")
                            + word() + QLatin1String("</a>");
                    break;
                case 4:
                    if (g.bounded(6) == 0) {
                        html += QLatin1String("<PIC") + QString::number(pic++ % 40 + 1) + QLatin1String("_L> ");
                        break;
                    }
                    Q_FALLTHROUGH();
                default: html += word(); break;
                }
            }
        }
        html += QLatin1String("</p>");
    }
    return html;
}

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
    const QString html = generateBody(1 << 20);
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
    std::printf("%-34s ours %8.1f ms   goal %8.1f ms               %s (%lld runs)\n", "colouring pass (1 MB HTML)", pass,
                300.0, pass < 300.0 ? "met" : "MISSED", static_cast<long long>(runs.size()));

    // the same pass run through a field in code view, colours shown as its overlay
    sah_editfield code;
    code.setText(html);
    code.setSyntax(std::make_shared<HighlightDefinition>(std::move(def)));
    const double shown = bestOf(3, [&] { code.highlight(); });
    std::printf("%-34s ours %8.1f ms   (pass plus overlay on the GUI thread, for reference)\n",
                "colouring shown in the field", shown);
    return 0;
}
