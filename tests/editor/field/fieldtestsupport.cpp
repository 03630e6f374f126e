/*
 * Helpers for tests of the styled text fields. build fills a QTextDocument from a compact
 * notation: "{align:name}" at a line start sets the block format, "[flags:text]" inserts a
 * formatted run, '\r' starts a new block and anything else is plain 12-point text. describe writes
 * a document back in a similar notation from StyledDocument::classify, so a test can compare
 * documents as strings. referenceCompose turns plain text and FieldRanges into paragraph HTML
 * through the ArticleHtml openers and closers. referenceRead parses such HTML back into text,
 * ranges and link lists.
 */
#include "fieldtestsupport.h"

#include "styleddocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace FieldTest {

using ArticleHtml::Kind;

// For example, "{1:head}[b:Hi]\rok" gives block 0 with align 1 and name "head" holding a bold
// "Hi", then block 1 holding plain "ok".
void build(QTextDocument *doc, const QString &n)
{
    doc->clear();
    QTextCursor c(doc);
    QTextCharFormat base;
    base.setFontPointSize(12);
    bool lineStart = true;
    qsizetype i = 0;
    // A '\r' inside a run starts a new block with that run's character format, and the next
    // character counts as a line start again.
    auto insertPlain = [&](const QString &t, const QTextCharFormat &f) {
        for (QChar ch : t) {
            if (ch == u'\r') {
                c.insertBlock(QTextBlockFormat(), f);
                lineStart = true;
            } else {
                c.insertText(QString(ch), f);
                lineStart = false;
            }
        }
    };
    while (i < n.size()) {
        const QChar ch = n[i];
        // A block spec is read only at a line start and runs to the next '}', which must be
        // present.
        if (lineStart && ch == u'{') {
            const qsizetype e = n.indexOf(u'}', i);
            const QString lineSpec = n.mid(i + 1, e - i - 1);
            // "{2}" gives align 2 with no name; "{0:Title}" gives align 0 with name "Title".
            const int colon = int(lineSpec.indexOf(u':'));
            const int align = (colon < 0 ? lineSpec : lineSpec.left(colon)).toInt();
            const QString name = colon < 0 ? QString() : lineSpec.mid(colon + 1);
            StyledDocument::setBlockFormat(doc, c.blockNumber(), align, name);
            i = e + 1;
            continue;
        }
        // A run can start anywhere. Its flags end at the first ':' and its text at the first ']'
        // after that, so flags cannot hold ':' and text cannot hold ']'.
        if (ch == u'[') {
            const qsizetype colon = n.indexOf(u':', i);
            const qsizetype close = n.indexOf(u']', colon);
            const QString flags = n.mid(i + 1, colon - i - 1);
            const QString text = n.mid(colon + 1, close - colon - 1);
            QTextCharFormat f = base;
            for (qsizetype k = 0; k < flags.size(); ++k) {
                const QChar fl = flags[k];
                if (fl == u'b')
                    f.setFontWeight(QFont::Bold);
                else if (fl == u'i')
                    f.setFontItalic(true);
                else if (fl == u'u')
                    f.setFontUnderline(true);
                else if (fl == u'l') {
                    // 'l' gives blue underlined text.
                    f.setFontUnderline(true);
                    f.setForeground(QColor(0, 0, 255));
                } else if (fl == u'f')
                    f.setFontFamilies({QStringLiteral("Helvetica Bold")});
                else if (fl == u's')
                    f.setFontPointSize(20);
                else if (fl == u'#') {
                    // Takes '#' plus the next six characters as the colour, for example "#ff0000",
                    // then skips those six.
                    f.setForeground(QColor(flags.mid(k, 7)));
                    k += 6;
                } else if (fl == u'@') {
                    // Everything after '@' is the href, for example "[@x.html:go]" anchors "go" to
                    // "x.html". No flags can follow it.
                    f.setAnchor(true);
                    f.setAnchorHref(flags.mid(k + 1));
                    break;
                }
            }
            insertPlain(text, f);
            i = close + 1;
            continue;
        }
        // Outside brackets each character, '\r' included, goes in with the base 12-point format.
        insertPlain(QString(ch), base);
        ++i;
    }
}

QString describe(const QTextDocument *doc)
{
    // Blocks are joined by '\r'. The block prefix is written only when align is non-zero or a name
    // is set.
    QString out;
    bool first = true;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!first)
            out += u'\r';
        first = false;
        const QTextBlockFormat bf = b.blockFormat();
        const int align = bf.intProperty(StyledDocument::AlignCode);
        const QString name = bf.stringProperty(StyledDocument::FormatName);
        if (align != 0 || !name.isEmpty())
            out += u'{' + QString::number(align) + (name.isEmpty() ? QString() : u':' + name) + u'}';
        Kind last = Kind::None;
        QString lastValue;
        // A bracket opens on each change of kind or value and closes before the next one. Adjacent
        // fragments of the same kind and value therefore share one bracket, and Kind::None runs
        // stay unbracketed.
        auto closeRun = [&] {
            if (last != Kind::None)
                out += u']';
        };
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            QString value;
            const Kind k = StyledDocument::classify(frag.charFormat(), &value);
            if (k != last || value != lastValue) {
                closeRun();
                switch (k) {
                case Kind::Bold:
                    out += QLatin1String("[b:");
                    break;
                case Kind::Italic:
                    out += QLatin1String("[i:");
                    break;
                case Kind::Link:
                    out += QLatin1String("[l@") + value + u':';
                    break;
                case Kind::Colour:
                    // A colour run is written with its classified value as the flag, as in
                    // "[#0000ff:text]".
                    out += u'[' + value + u':';
                    break;
                case Kind::None:
                    break;
                }
                last = k;
                lastValue = value;
            }
            out += frag.text();
        }
        closeRun();
    }
    return out;
}

QString referenceCompose(const QString &text, FieldRanges r, const QMap<QString, QString> &styleclass)
{
    // Tags are inserted kind by kind: bold, italic, colour, then link.
    QString w = text;
    auto pass = [&](QList<int> &s, QList<int> &e, QList<bool> &f, const QStringList *v, Kind k) {
        for (qsizetype i = 0; i < s.size(); ++i) {
            // Each tag is placed at its range start shifted by taglen's result less one. That
            // result is computed from the ranges for the offset already taken by other inserted
            // tags.
            const int t = ArticleHtml::taglen(r, s[i], e[i]) - 1;
            const QString op = ArticleHtml::opener(k, v ? v->value(i) : QString());
            w.insert(s[i] + t, op);
            // The closer goes after the range end, shifted by the same amount plus the opener just
            // inserted. It is appended when that position is at or past the end.
            const int at = e[i] + t + int(op.size());
            if (at >= w.size())
                w.append(ArticleHtml::closer(k));
            else
                w.insert(at, ArticleHtml::closer(k));
            f[i] = true;
        }
    };
    pass(r.vc_b_start, r.vc_b_end, r.vc_b_bool, nullptr, Kind::Bold);
    pass(r.vc_i_start, r.vc_i_end, r.vc_i_bool, nullptr, Kind::Italic);
    pass(r.vc_color_start, r.vc_color_end, r.vc_color_bool, &r.vc_color_color, Kind::Colour);
    pass(r.vc_a_start, r.vc_a_end, r.vc_a_bool, &r.vc_a_link, Kind::Link);
    auto opener = [&](int i) {
        return ArticleHtml::paragraphOpener(r.vc_align_align.value(i), styleclass.value(ArticleHtml::styleClassKey(i)));
    };
    // Paragraphs: "a\r\rb" becomes opener(0) + "a</p>", then "\r\r", then opener(1) + "b</p>".
    // "a\rb" becomes opener(0) + "a<br />\rb</p>".
    w.prepend(opener(0));
    w.replace(QLatin1String("\r\r"), QLatin1String("</p><p>"));
    w.replace(QLatin1String("\r"), QLatin1String("<br />"));
    // A line break right at a paragraph start is dropped, so "\r\r\r" gives one paragraph break
    // and no <br />.
    w.replace(QLatin1String("</p><p><br />"), QLatin1String("</p><p>"));
    QStringList pieces = w.split(QLatin1String("</p><p>"));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        pieces[i].replace(QLatin1String("<br />"), QLatin1String("<br />\r"));
        if (i == 0)
            pieces[i] += QLatin1String("</p>");
        else
            pieces[i] = opener(int(i)) + pieces[i] + QLatin1String("</p>");
    }
    return pieces.join(QLatin1String("\r\r"));
}

ArticleHtml::ReadResult referenceRead(const QString &html, const QStringList &formatNames)
{
    ArticleHtml::ReadResult res;
    QString w = html;
    const auto ci = Qt::CaseInsensitive;
    // Turns every "<br>" into "<br />" before "<br />\r" is folded back to '\r' below.
    w.replace(QLatin1String("<br>"), QLatin1String("<br />"), ci);
    QStringList remembered;
    for (qsizetype at = w.indexOf(QLatin1String("<p class=\""), 0, ci); at >= 0;
         at = w.indexOf(QLatin1String("<p class=\""), at + 1, ci)) {
        // at + 10 is just past the ten characters of "<p class=\"".
        const qsizetype q = w.indexOf(u'"', at + 10);
        if (q < 0)
            break;
        const QString t = w.mid(at + 10, q - at - 10).trimmed();
        // The three alignment classes are removed later on their own.
        if (t.compare(QLatin1String("p_align_left"), ci) == 0 || t.compare(QLatin1String("p_align_center"), ci) == 0
            || t.compare(QLatin1String("p_align_right"), ci) == 0)
            continue;
        QString rest = t;
        const qsizetype pre = rest.indexOf(QLatin1String("vornapformat_"), 0, ci);
        // Removes the 13-character prefix "vornapformat_" before comparing with the format names,
        // ignoring case. A class matching no name stays in the text.
        if (pre >= 0)
            rest.remove(pre, 13);
        for (const QString &name : formatNames)
            if (name.compare(rest, ci) == 0)
                remembered << t;
    }
    w.replace(QLatin1String("<br />\r"), QLatin1String("\r"), ci);
    // Once the paragraph tags are gone, paragraph breaks remain as the "\r\r" that
    // referenceCompose put between them.
    w.replace(QLatin1String("</p>"), QString(), ci);
    w.replace(QLatin1String("<p>"), QString(), ci);
    for (const char *cls : {"p_align_left", "p_align_right", "p_align_center"})
        w.replace(QLatin1String("<p class=\"") + QLatin1String(cls) + QLatin1String("\">"), QString(), ci);
    for (const QString &t : remembered)
        w.replace(QLatin1String("<p class=\"") + t + QLatin1String("\">"), QString(), ci);

    struct Op {
        const char *open, *attr, *close;
        Kind kind;
    };
    // Tried in this order at each '<'. A <span> counts only when its style starts with "color: ".
    const Op ops[] = {{"<a ", "href=\"", "</a>", Kind::Link},
                      {"<font ", "color=\"", "</font>", Kind::Colour},
                      {"<span ", "style=\"color: ", "</span>", Kind::Colour},
                      {"<b>", "", "</b>", Kind::Bold},
                      {"<strong>", "", "</strong>", Kind::Bold},
                      {"<i>", "", "</i>", Kind::Italic},
                      {"<em>", "", "</em>", Kind::Italic}};
    qsizetype pos = 0;
    for (;;) {
        const qsizetype j = w.indexOf(u'<', pos);
        if (j < 0)
            break;
        bool done = false;
        for (const Op &op : ops) {
            const QLatin1String open(op.open), attr(op.attr), close(op.close);
            if (!w.mid(j).startsWith(open, ci))
                continue;
            qsizetype textStart = j + open.size();
            QString value;
            // A tag with an attribute needs it before the tag's '>' with a non-blank quoted value.
            // Otherwise the tag is left as text and the scan moves on one character.
            if (attr.size()) {
                const qsizetype gt = w.indexOf(u'>', j);
                const qsizetype at = w.indexOf(attr, j + open.size(), ci);
                if (gt < 0 || at < 0 || at >= gt)
                    break;
                const qsizetype vq = w.indexOf(u'"', at + attr.size());
                if (vq < 0)
                    break;
                value = w.mid(at + attr.size(), vq - at - attr.size());
                if (value.trimmed().isEmpty())
                    break;
                const qsizetype te = w.indexOf(u'>', vq + 1);
                if (te < 0)
                    break;
                textStart = te + 1;
            }
            const qsizetype c = w.indexOf(close, textStart, ci);
            if (c < 0)
                break;
            const QString inner = w.mid(textStart, c - textStart);
            // The element is replaced by its inner text. The range covers that text at its new
            // place, for example "x<b>y</b>" gives text "xy" and a bold range from 1 to 2.
            w = w.left(j) + inner + w.mid(c + close.size());
            if (!inner.isEmpty())
                ArticleHtml::appendRange(res.ranges, ArticleHtml::Range{int(j), int(j + inner.size()), op.kind, value});
            // Links are also listed, in order, as text and address pairs.
            if (op.kind == Kind::Link) {
                res.linkTexts << inner;
                res.linkAddresses << value;
            }
            // Scanning resumes after the inner text.
            pos = j + inner.size();
            done = true;
            break;
        }
        if (!done)
            pos = j + 1;
    }
    res.text = w;
    return res;
}

} // namespace FieldTest
