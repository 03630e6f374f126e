/*
 * Converts the article field between styled text and the article HTML kept in clanok_kod.
 * styled2html snapshots the document and has StyledDocument::fill refill the inherited range
 * lists, the link table and vc_align_styleclass; codemaker then composes the HTML and, with show,
 * puts it in the field as syntax-coloured code. html2styled runs the other way: it empties the
 * tables, reads clanok_kod and rebuilds the document with StyledDocument::apply. The formatting
 * commands merge character formats into the selection, and urobParagraph sets block properties.
 * The link table vc_aa1/vc_aa2 is shared by vlozlinku, fill and html2styled.
 */
#include "sah_editfield.h"

#include "dialogs.h"
#include "modulf.h"
#include "styleddocument.h"
#include "texts.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

sah_editfield::sah_editfield(QWidget *parent)
    : SyntaxHighlightEditField(parent)
{
    // The styled view uses 12 points, as html2styled does; the code view in codemaker switches to
    // 10.
    setObjectName(QStringLiteral("EditField2"));
    QFont f = font();
    f.setPointSize(12);
    document()->setDefaultFont(f);
}

void sah_editfield::styled2html(bool show)
{
    const StyledDocument::Snapshot s = StyledDocument::snapshot(document());
    // fill reads the link table to find addresses for link runs that have none, so the table is
    // emptied only after this call.
    StyledDocument::fill(s, vc_aa1, vc_aa2, *this, vc_align_styleclass);
    if (show) {
        vc_aa1.clear();
        vc_aa2.clear();
    }
    // the code view starts left-aligned when the text had any paragraph
    const bool anyParagraph = std::any_of(s.text.cbegin(), s.text.cend(), [](QChar c) { return c != u'\r'; });
    codemaker(s.text, show, anyParagraph);
}

void sah_editfield::styled2html_codemaker(bool show)
{
    // The HTML is composed from the current plain text and whatever ranges are already set;
    // nothing is refilled first.
    codemaker(Text(), show, false);
}

void sah_editfield::codemaker(const QString &text, bool show, bool firstLeft)
{
    // Any exception from composing or showing ends in a beep and a message; if compose throws,
    // clanok_kod keeps its old value.
    try {
        const QString html = ArticleHtml::compose(text, *this, vc_align_styleclass);
        clanok_kod = html;
        if (show) {
            // The styled text's colouring state is dropped before the HTML goes in; setSyntax
            // below then starts a fresh pass over the new text.
            stopHighlighting();
            QFont f = document()->defaultFont();
            f.setPointSize(10);
            document()->setDefaultFont(f);
            // An empty current format, so typing in the code view starts with no styled-text
            // formatting.
            setCurrentCharFormat(QTextCharFormat());
            setText(html);
            if (firstLeft)
                StyledDocument::setBlockFormat(document(), 0, 1, QString());
            mojasyntaxdefinicia = ModulF::myxmldef;
            setSyntax(mojasyntaxdefinicia);
        }
    } catch (...) {
        Dialogs::beep();
        Dialogs::message(this, Texts::get("sah_editfield.styled2html_taglen", "sah_editfield.styled2html_taglen"));
    }
}

int sah_editfield::styled2html_taglen(int p, int q)
{
    return ArticleHtml::taglen(*this, p, q);
}

void sah_editfield::html2styled()
{
    try {
        // The range lists are emptied before reading and again after the document is built, so
        // afterwards the formatting lives only in the document until styled2html refills them.
        clearAll();
        vc_aa1.clear();
        vc_aa2.clear();
        vc_align_styleclass.clear();
        stopHighlighting();
        ArticleHtml::ReadResult r = ArticleHtml::read(clanok_kod, ModulF::vornapformaty());
        vc_aa1 = r.linkTexts;
        vc_aa2 = r.linkAddresses;
        vc_align_styleclass = r.styleclass;
        QFont f = document()->defaultFont();
        f.setPointSize(12);
        document()->setDefaultFont(f);
        // apply replaces the whole content; the point size matches the default font set just
        // above.
        StyledDocument::apply(document(), r, 12);
        QTextCharFormat typing;
        typing.setFontPointSize(12);
        setCurrentCharFormat(typing);
        clearAll();
    } catch (...) {
        Dialogs::beep();
        Dialogs::message(this, Texts::get("sah_editfield.html2styled", "sah_editfield.html2styled"));
    }
}

void sah_editfield::mergeOnSelection(const QTextCharFormat &f)
{
    QTextCursor c = textCursor();
    // Without a selection nothing changes; merging keeps every property the format leaves unset.
    if (!c.hasSelection())
        return;
    c.mergeCharFormat(f);
}

void sah_editfield::urobBold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    mergeOnSelection(f);
}

void sah_editfield::urobItalic()
{
    QTextCharFormat f;
    f.setFontItalic(true);
    mergeOnSelection(f);
}

void sah_editfield::urobFarbu()
{
    const std::optional<QColor> c =
        Dialogs::chooseColour(this, QColor(0, 0, 0), Texts::get("sah_editfield.color", "Color"));
    // An empty optional means no colour was chosen, and the selection stays as it is.
    if (!c)
        return;
    QTextCharFormat f;
    f.setForeground(*c);
    mergeOnSelection(f);
}

void sah_editfield::vlozlinku()
{
    const QTextCursor c = textCursor();
    QTextCharFormat f;
    // Underline with pure blue (0,0,255) is exactly what classify reads back as a link.
    f.setFontUnderline(true);
    f.setForeground(QColor(0, 0, 255));
    f.setAnchor(true);
    f.setAnchorHref(relativelinkadresa);
    mergeOnSelection(f);
    const int a = c.selectionStart();
    // The selected text and the address become one row of the link table; fill looks up link runs
    // without an href by this text.
    vc_aa1 << Text().mid(a, c.selectionEnd() - a);
    vc_aa2 << relativelinkadresa;
}

void sah_editfield::urobBezFormatu()
{
    QTextCursor c = textCursor();
    if (!c.hasSelection())
        return;
    const int a = c.selectionStart();
    const int b = c.selectionEnd();
    // walk the fragments so that every other property (size, font) stays
    QList<QPair<QTextCursor, QTextCharFormat>> edits;
    auto cleared = [](QTextCharFormat f) {
        f.setFontWeight(QFont::Normal);
        f.setFontItalic(false);
        f.setFontUnderline(false);
        // Black rather than no colour: classify treats black as no class, and the change stays
        // within this one property.
        f.setForeground(QColor(0, 0, 0));
        f.setAnchor(false);
        f.clearProperty(QTextFormat::AnchorHref);
        return f;
    };
    auto edit = [&](int s, int e, const QTextCharFormat &f) {
        QTextCursor cur(document());
        cur.setPosition(s);
        cur.setPosition(e, QTextCursor::KeepAnchor);
        edits.append({cur, f});
    };
    for (QTextBlock blk = document()->findBlock(a); blk.isValid() && blk.position() <= b; blk = blk.next()) {
        const int sep = blk.position() - 1; // the line end before this block
        // The line end before a block has its own format. For example, with "ab\rcd" and a=0, b=5,
        // the second block starts at 3, so sep=2 lies inside and is cleared.
        if (sep >= a && sep < b)
            edit(sep, sep + 1, cleared(blk.charFormat()));
        for (auto it = blk.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int s = std::max(a, frag.position());
            const int e = std::min(b, frag.position() + frag.length());
            if (e <= s)
                continue;
            edit(s, e, cleared(frag.charFormat()));
        }
    }
    QTextCursor group(document());
    // All the format changes go into one edit block.
    group.beginEditBlock();
    for (auto &[cur, f] : edits)
        cur.setCharFormat(f);
    group.endEditBlock();
}

int sah_editfield::paragraphAlignment(int line) const
{
    // An unset property reads as 0 (and as an empty string below), and so does a line number past
    // the end.
    return document()->findBlockByNumber(line).blockFormat().intProperty(StyledDocument::AlignCode);
}

QString sah_editfield::paragraphFormat(int line) const
{
    return document()->findBlockByNumber(line).blockFormat().stringProperty(StyledDocument::FormatName);
}

void sah_editfield::urobParagraph(int alignment, const QString &name)
{
    // Codes outside 0..3 are ignored.
    if (alignment < 0 || alignment > 3)
        return;
    QTextDocument *doc = document();
    const int count = doc->blockCount();
    // A block's length counts its line end, so an empty line has length 1.
    auto nonEmpty = [&](int i) { return doc->findBlockByNumber(i).length() > 1; };
    int cur = textCursor().selectionStart();
    int line = doc->findBlock(cur).blockNumber();
    if (!nonEmpty(line)) {
        // on an empty line: the block after it, else the one before
        int l = line;
        while (l < count && !nonEmpty(l))
            ++l;
        if (l >= count) {
            l = line;
            while (l >= 0 && !nonEmpty(l))
                --l;
        }
        if (l < 0)
            return;
        line = l;
    }
    // The paragraph is the longest stretch of neighbouring non-empty blocks around the line, and
    // every block in it gets the format.
    int first = line, last = line;
    while (first > 0 && nonEmpty(first - 1))
        --first;
    while (last + 1 < count && nonEmpty(last + 1))
        ++last;
    // a blank name means no custom format; any other is kept as it was given
    const QString format = name.trimmed().isEmpty() ? QString() : name;
    QTextCursor group(doc);
    group.beginEditBlock();
    for (int i = first; i <= last; ++i)
        StyledDocument::setBlockFormat(doc, i, alignment, format);
    group.endEditBlock();
    // The styleclass map is rebuilt from the new block formats.
    refreshStyleClassView();
}

void sah_editfield::refreshStyleClassView()
{
    // fill empties and writes its range output, so a throwaway FieldRanges keeps the field's own
    // lists untouched.
    FieldRanges scratch;
    StyledDocument::fill(StyledDocument::snapshot(document()), vc_aa1, vc_aa2, scratch, vc_align_styleclass);
}
