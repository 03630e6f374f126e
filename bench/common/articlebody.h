/*
 * Builds an HTML-like article body that is the same on every call with the same targetChars,
 * because the generator always starts from one seed. Each paragraph gets a random alignment and
 * one to three lines of 20 to 59 words. Each word is plain or wrapped in bold, italic, colour,
 * link or picture markup. Paragraphs are added until the length reaches the target.
 */
#pragma once
#include <QRandomGenerator>
#include <QString>
#include <iterator>

// A reproducible article body of about targetChars characters: paragraphs
// with alignments, line breaks, bold, italic, colours, links and picture tags.
inline QString generateArticleBody(int targetChars)
{
    QRandomGenerator g(42);
    static const char *words[] = {"article", "the", "writer", "of", "Vorna",  "site", "picture", "text",
                                  "column",  "and", "news",   "a",  "editor", "page", "link",    "today"};
    auto word = [&] { return QString::fromLatin1(words[g.bounded(int(std::size(words)))]); };
    QString html;
    // The loop stops only after the paragraph that crosses targetChars, so the result overshoots;
    // the extra reserve absorbs that tail.
    html.reserve(targetChars + 4096);
    int pic = 1;
    while (html.size() < targetChars) {
        if (!html.isEmpty())
            html += QLatin1String("\r\r");
        // bounded(5) yields 0 to 4: 1 centres, 2 aligns right, and 0, 3 and 4 give a plain
        // paragraph.
        switch (g.bounded(5)) {
        case 1:
            html += QLatin1String("<p class=\"p_align_center\">");
            break;
        case 2:
            html += QLatin1String("<p class=\"p_align_right\">");
            break;
        default:
            html += QLatin1String("<p>");
            break;
        }
        const int lines = int(g.bounded(1, 4));
        for (int l = 0; l < lines; ++l) {
            if (l)
                html += QLatin1String("<br />\r");
            const int n = int(g.bounded(20, 60));
            for (int w = 0; w < n; ++w) {
                if (w)
                    html += u' ';
                switch (g.bounded(14)) {
                case 0:
                    html += QLatin1String("<strong>") + word() + QLatin1String("</strong>");
                    break;
                case 1:
                    html += QLatin1String("<em>") + word() + u' ' + word() + QLatin1String("</em>");
                    break;
                case 2:
                    // OR-ing 0x100000 keeps the value at six hex digits, so 0x00ABCD becomes
                    // 10ABCD.
                    html += QLatin1String("<font color=\"#")
                            + QString::number(g.bounded(0x1000000) | 0x100000, 16).toUpper() + QLatin1String("\">")
                            + word() + QLatin1String("</font>");
                    break;
                case 3:
                    html += QLatin1String("<a href=\"http://example.org/") + word()
                            + QLatin1String("\" target=\"_new\">") + word() + QLatin1String("</a>");
                    break;
                case 4:
                    // A picture tag comes one time in six; otherwise control falls through to a
                    // plain word.
                    if (g.bounded(6) == 0) {
                        // Numbers cycle from 1 to 40, so the 41st tag is PIC1_L again.
                        html += QLatin1String("<PIC") + QString::number(pic++ % 40 + 1) + QLatin1String("_L> ");
                        break;
                    }
                    Q_FALLTHROUGH();
                default:
                    html += word();
                    break;
                }
            }
        }
        html += QLatin1String("</p>");
    }
    return html;
}
