/*
 * Loads a syntax-highlighting definition from XML into a tree of contexts, writes it back out,
 * compiles each context's patterns, and colours text with them. A successful load runs prepare,
 * which compiles contexts from the leaves up and joins the usable top-level ones into one scanner
 * pattern. scanFrom walks text with that scanner and hands each token to the first top-level
 * context that matches it. Contexts paint through a Paint callback and recurse into their
 * sub-contexts. scan turns the painted colours into ColourRuns and keeps every position the
 * scanner stopped at; rescanInPlace reuses those stops to rescan only around an edit and splices
 * the new runs and stops into the old ones.
 */
#include "highlightdefinition.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <cstring>
#include <optional>
#include <utility>

namespace {

// Thrown by textOf when an element has no child; loadFromXml catches any exception and returns
// false, so one empty element fails the whole load.
struct LoadError { };

// The pass checks its text once (lone surrogates replaced), so the engine
// need not check it again at every search.
constexpr QRegularExpression::MatchOptions kNoCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

// Tests whether any code unit lies in the surrogate range D800 to DFFF; masking with F800 maps
// that whole range to D800. It ORs flags over blocks of 4096 units with no exit inside the inner
// loop, and returns at the end of the first block that holds one. Empty text gives false.
bool anySurrogate(QStringView text)
{
    const qsizetype count = text.size();
    const char16_t *d = text.utf16();
    for (qsizetype i = 0; i < count; i += 4096) {
        const qsizetype e = std::min(count, i + 4096);
        unsigned seen = 0;
        for (qsizetype j = i; j < e; ++j)
            seen |= unsigned((d[j] & 0xF800) == 0xD800);
        if (seen != 0)
            return true;
    }
    return false;
}

QString validUtf16(const QString &text)
{
    // most texts have no surrogate at all: those are shared, not copied
    if (!anySurrogate(text))
        return text;
    QString t = text;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t[i];
        // A high surrogate followed by a low one is a valid pair; the extra increment steps over
        // the low half so it is not replaced.
        if (c.isHighSurrogate() && i + 1 < n && t[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            t[i] = QChar::ReplacementCharacter;
        }
    }
    return t;
}

bool nameIs(const QDomNode &n, QLatin1StringView name)
{
    // The comparison ignores case, so "STARTREGEX" matches "startRegEx"; text and comment nodes
    // never match.
    return n.isElement() && n.nodeName().compare(name, Qt::CaseInsensitive) == 0;
}

// The text of an element: the value of its first child node.
QString textOf(const QDomNode &n)
{
    const QDomNode c = n.firstChild();
    // An empty element such as <name/> has no child and so throws.
    if (c.isNull())
        throw LoadError{};
    return c.nodeValue();
}

// Reads an optional '#' and then up to six hex digits as 0xRRGGBB, stopping at the first non-hex
// character or at a seventh digit. "#236E25" gives 0x236E25, "#1A" gives 0x00001A, and an empty or
// missing attribute gives black.
QColor colourOf(const QString &attr)
{
    QStringView s = QStringView(attr).trimmed();
    if (s.startsWith(u'#'))
        s = s.mid(1);
    quint32 v = 0;
    int digits = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        int d = -1;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        if (d < 0 || ++digits > 6)
            break;
        v = v * 16 + quint32(d);
    }
    return QColor::fromRgb(QRgb(v & 0xFFFFFF));
}

QString colourText(const QColor &c)
{
    // Uppercase hex without leading zeros, so black is written "#0" and 0x00001A "#1A"; colourOf
    // reads both back to the same colour.
    return QLatin1Char('#') + QString::number(c.rgb() & 0xFFFFFF, 16).toUpper();
}

// Puts the next tag on a line of its own, indented by one tab per level.
void indent(QXmlStreamWriter &w, int level)
{
    w.writeCharacters(QLatin1Char('\n') + QString(level, u'\t'));
}

// Every compiled pattern lets '.' match newlines; case is ignored unless the definition asks for
// case sensitivity.
QRegularExpression::PatternOptions optionsFor(bool caseSensitive)
{
    QRegularExpression::PatternOptions o = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive)
        o |= QRegularExpression::CaseInsensitiveOption;
    return o;
}

// An invalid pattern yields false; optimize compiles the pattern now, so the first match does not
// pay for it.
bool compiles(QRegularExpression &re)
{
    if (!re.isValid())
        return false;
    re.optimize();
    return true;
}

} // namespace

// ------------------------------------------------------------ HighlightContext

HighlightContext::HighlightContext(bool caseSensitive)
    : _caseSensitive(caseSensitive)
{ }

void HighlightContext::addKeyword(const QString &k)
{
    // Empty entries are dropped: an empty branch in the joined alternation would match everywhere.
    if (!k.isEmpty())
        _keywords << k;
}

void HighlightContext::addRegEx(const QString &r)
{
    if (!r.isEmpty())
        _regexes << r;
}

void HighlightContext::addSubContext(std::unique_ptr<HighlightContext> c)
{
    if (c)
        _subContexts.push_back(std::move(c));
}

// Only the first non-empty source counts, in the order start, entry, keywords, regexes,
// sub-contexts; a context with both keywords and regexes is found by its keywords alone. Keywords
// "if" and "for" give \b(if|for)\b.
QString HighlightContext::contextRegEx() const
{
    if (!_startRegex.isEmpty())
        return _startRegex;
    if (!_entryRegEx.isEmpty())
        return _entryRegEx;
    if (!_keywords.isEmpty())
        return QLatin1String("\\b(") + _keywords.join(u'|') + QLatin1String(")\\b");
    if (!_regexes.isEmpty())
        return QLatin1Char('(') + _regexes.join(u'|') + QLatin1Char(')');
    return subContextRegEx();
}

// Sub-contexts already prepared and found unusable are skipped; unprepared ones still add their
// pattern. The whole alternation sits in one outer group, so capture group 1 is the text of
// whichever alternative matched, which colour reads as the sub-token.
QString HighlightContext::subContextRegEx() const
{
    QStringList parts;
    for (const auto &s : _subContexts) {
        if (s->_prepared && !s->_usable)
            continue;
        const QString e = s->contextRegEx();
        if (!e.isEmpty())
            parts << e;
    }
    if (parts.isEmpty())
        return QString();
    return QLatin1Char('(') + parts.join(u'|') + QLatin1Char(')');
}

// Takes the name and colour from attributes and matches child elements by name without regard to
// case. A repeated startRegEx, endRegEx or entryRegEx overwrites the earlier one, and unknown
// children are ignored. Nested highlightContext elements recurse, and inherit this context's case
// flag.
void HighlightContext::loadFromXmlNode(const QDomElement &node)
{
    _name = node.attribute(QStringLiteral("name"));
    _color = colourOf(node.attribute(QStringLiteral("highlightColor")));
    for (QDomNode ch = node.firstChild(); !ch.isNull(); ch = ch.nextSibling()) {
        if (nameIs(ch, QLatin1StringView("startRegEx")))
            _startRegex = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("endRegEx")))
            _endRegex = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("entryRegEx")))
            _entryRegEx = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("keywords"))) {
            // Each child of the list is one entry; its tag name is not checked.
            for (QDomNode k = ch.firstChild(); !k.isNull(); k = k.nextSibling())
                addKeyword(textOf(k));
        } else if (nameIs(ch, QLatin1StringView("regExes"))) {
            for (QDomNode k = ch.firstChild(); !k.isNull(); k = k.nextSibling())
                addRegEx(textOf(k));
        } else if (nameIs(ch, QLatin1StringView("highlightContext"))) {
            auto sub = std::make_unique<HighlightContext>(_caseSensitive);
            sub->loadFromXmlNode(ch.toElement());
            addSubContext(std::move(sub));
        }
    }
}

// Mirrors loadFromXmlNode: empty patterns and empty lists are left out, each list item is written
// as a <string> element, and sub-contexts are nested one indent level deeper.
void HighlightContext::appendToXMLNode(QXmlStreamWriter &w, int level) const
{
    indent(w, level);
    w.writeStartElement(QStringLiteral("highlightContext"));
    w.writeAttribute(QStringLiteral("name"), _name);
    w.writeAttribute(QStringLiteral("highlightColor"), colourText(_color));
    auto textElement = [&](const QString &tag, const QString &text, int l) {
        indent(w, l);
        w.writeTextElement(tag, text);
    };
    if (!_startRegex.isEmpty())
        textElement(QStringLiteral("startRegEx"), _startRegex, level + 1);
    if (!_endRegex.isEmpty())
        textElement(QStringLiteral("endRegEx"), _endRegex, level + 1);
    if (!_entryRegEx.isEmpty())
        textElement(QStringLiteral("entryRegEx"), _entryRegEx, level + 1);
    auto list = [&](const QString &tag, const QStringList &items) {
        if (items.isEmpty())
            return;
        indent(w, level + 1);
        w.writeStartElement(tag);
        for (const QString &s : items)
            textElement(QStringLiteral("string"), s, level + 2);
        indent(w, level + 1);
        w.writeEndElement();
    };
    list(QStringLiteral("keywords"), _keywords);
    list(QStringLiteral("regExes"), _regexes);
    for (const auto &s : _subContexts)
        s->appendToXMLNode(w, level + 1);
    indent(w, level);
    w.writeEndElement();
}

void HighlightContext::prepare(QRegularExpression::PatternOptions enclosing)
{
    const QRegularExpression::PatternOptions own = optionsFor(_caseSensitive);
    // Children are prepared first, with this context's options, so the subContextRegEx call below
    // can skip children that turned out unusable.
    for (auto &s : _subContexts)
        s->prepare(own);
    // The parent's subContextRegEx reads this flag to tell a failed context from one not yet
    // prepared.
    _prepared = true;
    // A whitespace-only start pattern does not make a span.
    _span = !_startRegex.trimmed().isEmpty() && !_endRegex.isEmpty();
    const QString ctx = contextRegEx();
    _usable = false;
    // _usable stays false if any required pattern is empty or fails to compile; the end pattern is
    // compiled with the enclosing context's options.
    if (ctx.isEmpty())
        return;
    _ident = QRegularExpression(ctx, own);
    if (!compiles(_ident))
        return;
    if (_span) {
        _end = QRegularExpression(_endRegex, enclosing);
        if (!compiles(_end))
            return;
    }
    _entry = QRegularExpression();
    if (!_entryRegEx.isEmpty()) {
        _entry = QRegularExpression(_entryRegEx, own);
        if (!compiles(_entry))
            return;
        // With a capture group, colour paints only group 1's length. For the pattern ([\w-]*)[
        // \t]*=(?=...) on the text id = "x", only the two characters of id are painted.
        _entryGroup = _entry.captureCount() >= 1 ? 1 : 0;
    }
    _sub = QRegularExpression();
    const QString sub = subContextRegEx();
    // A sub-pattern that fails to compile leaves the context usable, but without sub-colouring.
    if (!sub.isEmpty()) {
        _sub = QRegularExpression(sub, own);
        if (!compiles(_sub))
            _sub = QRegularExpression();
    }
    _usable = true;
}

// Returns the first usable sub-context whose own pattern, searched from pos, finds exactly token.
// The search is not anchored at pos, so the captured text must equal token; the order of
// sub-contexts decides when several match.
const HighlightContext *HighlightContext::findSubContextForMatch(const QString &token, const QString &text,
                                                                 int pos) const
{
    for (const auto &s : _subContexts) {
        if (!s->_usable)
            continue;
        const QRegularExpressionMatch m = s->_ident.match(text, pos, QRegularExpression::NormalMatch, kNoCheck);
        if (m.hasMatch() && m.capturedView(0) == token)
            return s.get();
    }
    return nullptr;
}

// A span runs from the token to the end of the first end-pattern match after scanPos, or to the
// end of text if none is found; the returned position is then the span's end. Otherwise the token,
// or its entry group, is painted and scanPos is returned unchanged. Sub-contexts are searched
// inside the painted segment with offsets relative to it, so a sub-token at 3 in a segment that
// starts at 10 is painted at base + 13.
int HighlightContext::colour(const QString &text, int tokenStart, int tokenLength, int scanPos, int base,
                             const Paint &paint, const std::function<bool()> &cancelled) const
{
    int newPos = scanPos;
    int segLength = tokenLength;
    QString segment;
    if (_span) {
        const QRegularExpressionMatch em = _end.match(text, scanPos, QRegularExpression::NormalMatch, kNoCheck);
        const int spanEnd = em.hasMatch() ? int(em.capturedEnd(0)) : int(text.size());
        newPos = spanEnd;
        segLength = spanEnd - tokenStart;
        segment = text.mid(tokenStart, segLength);
    } else {
        segment = text.mid(tokenStart, tokenLength);
        if (_entry.isValid() && !_entryRegEx.isEmpty()) {
            const QRegularExpressionMatch em = _entry.match(segment, 0, QRegularExpression::NormalMatch, kNoCheck);
            if (em.hasMatch()) {
                segment = em.captured(_entryGroup);
                segLength = int(segment.size());
            }
        }
    }
    // The whole segment is painted first, so sub-contexts painted afterwards overwrite its colour.
    paint(base + tokenStart, segLength, _color.rgb());
    if (_sub.isValid() && !_sub.pattern().isEmpty()) {
        qsizetype spos = 0;
        int turns = 0;
        // The <= comparison allows one last attempt at the segment's end, for patterns that can
        // match empty text.
        while (spos <= segment.size()) {
            if (cancelled && (++turns & 63) == 0 && cancelled())
                break;
            const QRegularExpressionMatch sm = _sub.match(segment, spos, QRegularExpression::NormalMatch, kNoCheck);
            if (!sm.hasMatch())
                break;
            const int q = int(sm.capturedStart(1));
            const QString subToken = sm.captured(1);
            qsizetype next = sm.capturedEnd(0);
            if (const HighlightContext *sc = findSubContextForMatch(subToken, segment, q))
                next = sc->colour(segment, q, int(subToken.size()), int(next), base + tokenStart, paint, cancelled);
            // An empty match would leave spos unchanged and loop forever; forcing at least one
            // character of progress prevents that.
            if (sm.capturedLength(0) == 0)
                next = std::max(next, sm.capturedStart(0) + 1);
            spos = next;
        }
    }
    return newPos;
}

// ---------------------------------------------------------- HighlightDefinition

HighlightDefinition::HighlightDefinition() = default;

void HighlightDefinition::addContext(std::unique_ptr<HighlightContext> c)
{
    if (c)
        _contexts.push_back(std::move(c));
}

// Returns false on a parse error, on a root element other than highlightDefinition, on a version
// other than 1.0, or when textOf throws. prepare runs only after the whole document has been read.
bool HighlightDefinition::loadFromXml(const QString &xml)
{
    try {
        QDomDocument doc;
        if (!doc.setContent(xml))
            return false;
        QDomNode root = doc.firstChild();
        // the XML declaration may stand before the root
        while (!root.isNull() && root.isProcessingInstruction()
               && root.toProcessingInstruction().target().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            root = root.nextSibling();
        if (!nameIs(root, QLatin1StringView("highlightDefinition")))
            return false;
        bool ok = false;
        const double version =
            QLocale::c().toDouble(root.toElement().attribute(QStringLiteral("version")).trimmed(), &ok);
        if (!ok || version != 1.0)
            return false;
        for (QDomNode ch = root.firstChild(); !ch.isNull(); ch = ch.nextSibling()) {
            if (nameIs(ch, QLatin1StringView("name"))) {
                _name = textOf(ch);
            } else if (nameIs(ch, QLatin1StringView("contexts"))) {
                const QDomElement e = ch.toElement();
                _defaultColor = colourOf(e.attribute(QStringLiteral("defaultColor")));
                // The flag is set before any context is built, because each context copies it at
                // construction.
                setCaseSensitive(YN2Bool(e.attribute(QStringLiteral("caseSensitive"))));
                // Every element child becomes a context whatever its tag; text and comment nodes
                // are skipped.
                for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
                    if (!c.isElement())
                        continue;
                    auto ctx = std::make_unique<HighlightContext>(_caseSensitive);
                    ctx->loadFromXmlNode(c.toElement());
                    addContext(std::move(ctx));
                }
            }
        }
    } catch (...) {
        return false;
    }
    prepare();
    return true;
}

bool HighlightDefinition::loadFromXmlFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    f.close();
    // The bytes are decoded as UTF-8 before parsing.
    return loadFromXml(QString::fromUtf8(bytes));
}

bool HighlightDefinition::loadFromXml(const QFileInfo &file)
{
    return loadFromXmlFile(file.filePath());
}

QString HighlightDefinition::toXml() const
{
    // The XML declaration is written by hand; the writer adds only elements and the indenting
    // whitespace.
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("highlightDefinition"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    indent(w, 1);
    w.writeTextElement(QStringLiteral("name"), _name);
    indent(w, 1);
    w.writeStartElement(QStringLiteral("contexts"));
    w.writeAttribute(QStringLiteral("defaultColor"), colourText(_defaultColor));
    w.writeAttribute(QStringLiteral("caseSensitive"), bool2YN(_caseSensitive));
    for (const auto &c : _contexts)
        c->appendToXMLNode(w, 2);
    indent(w, 1);
    w.writeEndElement();
    // Puts the closing root tag on a line of its own; saveAsXml adds the final newline.
    indent(w, 0);
    w.writeEndElement();
    return out;
}

bool HighlightDefinition::saveAsXml(const QString &path) const
{
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes = toXml().toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// One group wraps all usable top-level alternatives, so group 1 of a scanner match is the token,
// whatever groups the contexts hold.
QString HighlightDefinition::syntaxRegEx() const
{
    QStringList parts;
    for (const auto &c : _contexts)
        if (c->_usable)
            parts << c->contextRegEx();
    return QLatin1Char('(') + parts.join(u'|') + QLatin1Char(')');
}

void HighlightDefinition::prepare()
{
    const QRegularExpression::PatternOptions opts = optionsFor(_caseSensitive);
    // Contexts are prepared before syntaxRegEx runs, because it reads their _usable flags.
    for (auto &c : _contexts)
        c->prepare(opts);
    _scanner = QRegularExpression(syntaxRegEx(), opts);
    if (!compiles(_scanner))
        _scanner = QRegularExpression();
}

// Returns the first usable top-level context whose pattern matches anywhere in the token. In the
// built-in XML definition, the token "<!--" is matched by Comment before Doctype, whose "<!" would
// also match it.
const HighlightContext *HighlightDefinition::findContextForMatch(const QString &token) const
{
    for (const auto &c : _contexts)
        if (c->_usable && c->_ident.match(token, 0, QRegularExpression::NormalMatch, kNoCheck).hasMatch())
            return c.get();
    return nullptr;
}

namespace {

// What a token found by a context that looks no further than the token
// paints: the same for every token of the same text, so a pass works it out
// once per text and repeats it.
struct TokenPaint {
    // Null when no context matches; the token is then cached as painting nothing.
    const HighlightContext *context = nullptr;
    bool known = false; // strokes hold what the context paints
    struct Stroke {
        // Offset from the token's start, so the strokes can be replayed wherever the same text
        // occurs.
        int offset, length;
        QRgb colour;
    };
    std::vector<Stroke> strokes;
};

// A pass keeps at most this many token texts.
constexpr qsizetype KeptTokens = 8192;

} // namespace

// Records each scan position in stops before matching; positions strictly increase, so stops stay
// sorted. It stops early, setting *end, when meets accepts a position; otherwise *end is the text
// length. It returns false only when cancelled. Contexts are looked up once per distinct token
// text, and the paint of non-span contexts is recorded and replayed.
bool HighlightDefinition::scanFrom(const QString &text, int pos, const std::function<bool(int)> &meets,
                                   const Paint &paint, QList<int> &stops, int *end,
                                   const std::function<bool()> &cancelled) const
{
    const int n = int(text.size());
    *end = n;
    bool usable = false;
    for (const auto &c : _contexts)
        usable = usable || c->_usable;
    // Nothing to paint: the text keeps its default colour and no stops are recorded.
    if (!usable || !_scanner.isValid())
        return true;
    QHash<QString, TokenPaint> tokens;
    int turns = 0;
    while (pos <= n) {
        if (cancelled && (++turns & 63) == 0 && cancelled())
            return false;
        if (meets && meets(pos)) {
            *end = pos;
            return true;
        }
        stops << pos;
        const QRegularExpressionMatch m = _scanner.match(text, pos, QRegularExpression::NormalMatch, kNoCheck);
        if (!m.hasMatch())
            break;
        const int p = int(m.capturedStart(1));
        const int length = int(m.capturedLength(1));
        qsizetype next = m.capturedEnd(0);
        // the token's text, looked up without a copy
        const QString token = QString::fromRawData(text.constData() + std::max(p, 0), std::max(length, 0));
        TokenPaint unkept;
        TokenPaint *kept = nullptr;
        if (const auto it = tokens.find(token); it != tokens.end()) {
            kept = &*it;
        } else {
            unkept.context = findContextForMatch(token);
            // Once KeptTokens texts are kept, a new text gets a local entry that is discarded
            // after use.
            kept = tokens.size() < KeptTokens ? &*tokens.insert(QString(token.constData(), token.size()), unkept)
                                              : &unkept;
        }
        if (const HighlightContext *ctx = kept->context) {
            if (kept->known) {
                // Strokes {0,5,c} and {1,2,d} recorded for a token at 10 are replayed for the same
                // text at 40 as 40..45 and 41..43.
                for (const TokenPaint::Stroke &s : kept->strokes)
                    paint(p + s.offset, s.length, s.colour);
            } else if (ctx->_span) {
                next = ctx->colour(text, p, length, int(next), 0, paint, cancelled);
            } else {
                std::vector<TokenPaint::Stroke> strokes;
                const Paint record = [&](int start, int len, QRgb c) {
                    strokes.push_back({start - p, len, c});
                    paint(start, len, c);
                };
                // what a cancelled token paints is not all it paints
                bool cut = false;
                // Remembers any cancellation during the token, so its partial strokes are not
                // cached as complete.
                const std::function<bool()> watch = [&] { return cut = cut || (cancelled && cancelled()); };
                next = ctx->colour(text, p, length, int(next), 0, record, watch);
                if (!cut) {
                    kept->strokes = std::move(strokes);
                    kept->known = true;
                }
            }
        }
        // An empty match would not advance pos; at least one character of progress is forced.
        if (m.capturedLength(0) == 0)
            next = std::max(next, m.capturedStart(0) + 1);
        pos = int(next);
    }
    return true;
}

namespace {

// Run-length encodes colours[0, count) as runs from offset on.
void encode(const QRgb *colours, int count, int offset, ColourRuns &runs)
{
    // Colours [A,A,B] at offset 5 give the runs {5,2,A} and {7,1,B}; a count of zero adds nothing.
    int s = 0;
    for (int i = 1; i <= count; ++i) {
        if (i == count || colours[i] != colours[s]) {
            runs << ColourRun{offset + s, i - s, colours[s]};
            s = i;
        }
    }
}

// Appends r to runs, joining it to the last run when that has its colour.
void appendJoined(ColourRuns &runs, const ColourRun &r)
{
    // Runs of zero or negative length are dropped.
    if (r.length <= 0)
        return;
    if (!runs.isEmpty()) {
        ColourRun &last = runs.last();
        if (last.colour == r.colour && last.start + last.length == r.start) {
            last.length += r.length;
            return;
        }
    }
    runs << r;
}

} // namespace

bool HighlightDefinition::hasSurrogates(QStringView text)
{
    // The same test validUtf16 uses to decide whether it must copy.
    return anySurrogate(text);
}

bool HighlightDefinition::scan(const QString &original, ColourScan &out, const std::function<bool()> &cancelled,
                               Utf16 utf16) const
{
    out.runs.clear();
    out.stops.clear();
    // Utf16::Valid skips the check; otherwise lone surrogates are replaced one for one, so
    // positions still match original.
    const QString text = utf16 == Utf16::Valid ? original : validUtf16(original);
    const int n = int(text.size());
    const QRgb def = _defaultColor.rgb();
    std::vector<QRgb> colours(size_t(n), def);
    const auto paint = [&](int start, int length, QRgb c) {
        // Clips strokes to the text: start -3 with length 5 paints 0..2; the end is capped at n,
        // and a negative length paints nothing.
        if (start < 0) {
            length += start;
            start = 0;
        }
        const int end = std::min(n, start + std::max(0, length));
        for (int i = start; i < end; ++i)
            colours[size_t(i)] = c;
    };
    int end = n;
    // When cancelled, the runs are left empty.
    if (!scanFrom(text, 0, {}, paint, out.stops, &end, cancelled))
        return false;
    if (cancelled && cancelled())
        return false;
    // Empty text still gets one zero-length run of the default colour, so a successful scan never
    // leaves runs empty.
    if (n == 0) {
        out.runs << ColourRun{0, 0, def};
        return true;
    }
    encode(colours.data(), n, 0, out.runs);
    return true;
}

bool HighlightDefinition::highlight(const QString &text, ColourRuns &runs, const std::function<bool()> &cancelled) const
{
    ColourScan out;
    const bool done = scan(text, out, cancelled);
    // Only the runs are kept; the stops are dropped.
    runs = std::move(out.runs);
    return done;
}

namespace {

// Replaces list[from, to) by the n items at items, moving the items after
// them at most once.
template <typename T>
void splice(QList<T> &list, qsizetype from, qsizetype to, const T *items, qsizetype n)
{
    // Uses memmove, so T must be trivially copyable (int and ColourRun as used here), and items
    // must not point into list. Growing resizes before the move; shrinking moves before the
    // resize, so no kept item is lost. For [a,b,c,d] with from 1, to 3 and items [x], d moves to
    // index 2, x is written at 1, and the result is [a,x,d].
    const qsizetype size = list.size();
    const qsizetype grow = n - (to - from);
    if (grow > 0)
        list.resize(size + grow);
    T *d = list.data();
    if (grow != 0)
        std::memmove(static_cast<void *>(d + to + grow), d + to, size_t(size - to) * sizeof(T));
    std::copy(items, items + n, d + from);
    if (grow < 0)
        list.resize(size + grow);
}

} // namespace

bool HighlightDefinition::rescan(const QString &original, const ColourScan &before, int from, int to, ColourScan &out,
                                 int &changedFrom, int &changedTo, const std::function<bool()> &cancelled,
                                 Utf16 utf16) const
{
    // Checked once here, then passed on as Valid so no later step repeats the check.
    const QString text = utf16 == Utf16::Valid ? original : validUtf16(original);
    out = before;
    if (rescanInPlace(text, out, from, to, changedFrom, changedTo, cancelled, Utf16::Valid))
        return true;
    if (cancelled && cancelled())
        return false;
    // When the in-place update declines, a full scan follows and the whole text counts as changed.
    changedFrom = 0;
    changedTo = int(text.size());
    return scan(text, out, cancelled, Utf16::Valid);
}

namespace {

// An expression may look a little behind its start (\b) or past its end;
// so a scan after an edit starts again this far before the edit and meets
// the old one no sooner than this far after it.
constexpr int rescanReach = 256;

// Positions are absolute in the text, unlike the token-relative TokenPaint strokes.
struct Stroke {
    int start, length;
    QRgb colour;
};

// Where the scan after an edit at from starts again: the last old position
// early enough before the edit (or the text's start), and the index of
// that position among the old ones.
std::pair<int, qsizetype> restartBefore(const QList<int> &oldStops, int from)
{
    // For stops [0,40,300,520] and from 600, the limit 344 gives (300, 2); for from 100, the limit
    // -156 is below every stop and gives (0, 0).
    const auto r = std::upper_bound(oldStops.cbegin(), oldStops.cend(), from - rescanReach);
    if (r == oldStops.cbegin())
        return {0, 0};
    return {*(r - 1), (r - 1) - oldStops.cbegin()};
}

// The colours of [from, end) as strokes paint them over def.
std::vector<QRgb> paintedColours(const std::vector<Stroke> &strokes, int from, int end, QRgb def)
{
    // Later strokes overwrite earlier ones, as paint does in scan; each stroke is clipped to
    // [from, end).
    std::vector<QRgb> colours(size_t(end - from), def);
    for (const Stroke &s : strokes) {
        const int a = std::max(s.start, from);
        const int b = std::min(s.start + std::max(0, s.length), end);
        for (int i = a; i < b; ++i)
            colours[size_t(i - from)] = s.colour;
    }
    return colours;
}

// The colours of [from, end) as runs give them; 0 where runs give none
// (new text).
std::vector<QRgb> runColours(const ColourRuns &runs, int from, int end)
{
    std::vector<QRgb> was(size_t(end - from), 0);
    // Steps back to the run that contains from, which starts at or before it.
    auto first = std::upper_bound(runs.cbegin(), runs.cend(), from,
                                  [](int pos, const ColourRun &run) { return pos < run.start; });
    if (first != runs.cbegin())
        --first;
    for (auto it = first; it != runs.cend() && it->start < end; ++it) {
        const int a = std::max(it->start, from);
        const int b = std::min(it->start + it->length, end);
        for (int i = a; i < b; ++i)
            was[size_t(i - from)] = it->colour;
    }
    return was;
}

// The stretch where now and was (both from from on) differ: its first
// character and the one after its last; both from when nothing differs.
std::pair<int, int> changedStretch(const std::vector<QRgb> &now, const std::vector<QRgb> &was, int from)
{
    const int span = int(now.size());
    int changeFrom = from, changeTo = from;
    for (int i = 0; i < span; ++i)
        if (now[size_t(i)] != was[size_t(i)]) {
            changeFrom = from + i;
            break;
        }
    for (int i = span; i > 0; --i)
        if (now[size_t(i - 1)] != was[size_t(i - 1)]) {
            changeTo = from + i;
            break;
        }
    return {changeFrom, changeTo};
}

// Makes the runs of a text of n characters the old ones before restart, the
// runs of colours (which cover [restart, end)), and the old ones from end
// on. The old stretches are whole and fit (they are as the last pass left
// them, moved along with the edits), so only the joins are checked, before
// anything is changed: false, with runs as they were, when they do not fit.
bool replaceRuns(ColourRuns &runs, int restart, int end, const std::vector<QRgb> &colours, int n)
{
    const int span = end - restart;
    const qsizetype count = runs.size();
    // head is the first run starting at or after restart, so the run at head - 1 straddles
    // restart.
    const qsizetype head = std::lower_bound(runs.cbegin(), runs.cend(), restart,
                                            [](const ColourRun &run, int pos) { return run.start < pos; })
        - runs.cbegin();
    qsizetype tail =
        std::upper_bound(runs.cbegin(), runs.cend(), end, [](int pos, const ColourRun &run) { return pos < run.start; })
        - runs.cbegin();
    // tail ends up at the run that contains end or starts at it; that run is cut below to start at
    // end.
    if (tail > 0 && runs.at(tail - 1).start + runs.at(tail - 1).length > end)
        --tail;
    // the run before restart, cut there
    std::optional<ColourRun> before;
    if (head > 0) {
        before = runs.at(head - 1);
        // A gap before restart means the old runs no longer cover the text, so nothing is changed.
        if (before->start + before->length < restart)
            return false;
        before->length = restart - before->start;
    }
    // the new runs from the one before restart up to the last one
    ColourRuns middle;
    if (before)
        middle << *before;
    if (span > 0)
        encode(colours.data(), span, restart, middle);
    if (tail != count) {
        const ColourRun &t = runs.at(tail);
        // A gap after end means the same.
        if (t.start > end)
            return false;
        appendJoined(middle, ColourRun{end, t.start + t.length - end, t.colour});
    }
    if (middle.isEmpty())
        return false;
    const ColourRun &firstRun = head > 1 ? runs.first() : middle.first();
    const ColourRun &lastRun = tail + 1 < count ? runs.last() : middle.last();
    // The result must still cover [0, n): its first run starts at 0 and its last run ends at n.
    if (firstRun.start != 0 || lastRun.start + lastRun.length != n)
        return false;
    // an empty first run left by the cut goes
    const qsizetype skip = before && before->length <= 0 ? 1 : 0;
    // and the run before restart may join the first new one
    if (skip == 0 && before && middle.size() > 1 && middle[0].colour == middle[1].colour
        && middle[0].start + middle[0].length == middle[1].start) {
        // Before {0,10,A} and a first new run {10,4,A} become {0,14,A}.
        middle[1].length += middle[1].start - middle[0].start;
        middle[1].start = middle[0].start;
        middle.removeFirst();
    }
    // Replaces everything from the cut run, or head if there is none, through the tail run.
    splice(runs, before ? head - 1 : head, tail == count ? count : tail + 1, middle.constData() + skip,
           middle.size() - skip);
    return true;
}

} // namespace

bool HighlightDefinition::rescanInPlace(const QString &original, ColourScan &scanned, int from, int to,
                                        int &changedFrom, int &changedTo, const std::function<bool()> &cancelled,
                                        Utf16 utf16) const
{
    const QString text = utf16 == Utf16::Valid ? original : validUtf16(original);
    const int n = int(text.size());
    const QList<int> &oldStops = scanned.stops;
    // Declines, leaving the work to a full scan, when the text is empty, no earlier scan is kept,
    // or the edit bounds fall outside the text. scanned's runs and stops must already be shifted
    // to match the edited text.
    if (n == 0 || oldStops.isEmpty() || scanned.runs.isEmpty() || from < 0 || to < from || to > n)
        return false;
    const auto [restart, stopsFrom] = restartBefore(oldStops, from);

    // Scan from there until the scan meets the old one well past the edit.
    bool met = false;
    const auto meets = [&](int pos) {
        // The scan carries no state but its position, so once it lands on an old stop well past
        // the edit the rest would repeat the old scan. With to at 100, the earliest stop it can
        // meet is 356.
        met = pos >= to + rescanReach && std::binary_search(oldStops.cbegin(), oldStops.cend(), pos);
        return met;
    };
    std::vector<Stroke> strokes;
    // Strokes are collected rather than painted because only [restart, end) is rebuilt.
    const auto paint = [&](int start, int length, QRgb c) { strokes.push_back({start, length, c}); };
    QList<int> stops;
    int end = n;
    if (!scanFrom(text, restart, meets, paint, stops, &end, cancelled))
        return false;
    if (cancelled && cancelled())
        return false;

    // The colours of [restart, end) anew, what of them changed, and the runs.
    const std::vector<QRgb> colours = paintedColours(strokes, restart, end, _defaultColor.rgb());
    // Compared with the old runs before replaceRuns changes them.
    const auto [changeFrom, changeTo] = changedStretch(colours, runColours(scanned.runs, restart, end), restart);
    if (!replaceRuns(scanned.runs, restart, end, colours, n))
        return false;
    const qsizetype stopsTo =
        met ? std::lower_bound(oldStops.cbegin(), oldStops.cend(), end) - oldStops.cbegin() : oldStops.size();
    splice(scanned.stops, stopsFrom, stopsTo, stops.constData(), stops.size());
    changedFrom = changeFrom;
    changedTo = changeTo;
    return true;
}

QString HighlightDefinition::builtInXml()
{
    // Built once and shared. Lines end in "\r". Comment and CDATA come before Doctype, so the
    // scanner tries their longer starts first. Tags uses an entry pattern, and nested contexts
    // recolour quoted strings and attribute names inside it.
    static const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
                       "<highlightDefinition version=\"1.0\">\r"
                       "\t<name>XML</name>\r"
                       "\t<contexts defaultColor=\"#0\" caseSensitive=\"no\">\r"
                       "\t\t<highlightContext name=\"Comment\" highlightColor=\"#236E25\">\r"
                       "\t\t\t<startRegEx>&lt;!--</startRegEx>\r"
                       "\t\t\t<endRegEx>--&gt;</endRegEx>\r"
                       "\t\t</highlightContext>\r"
                       "\t\t<highlightContext name=\"CDATA\" highlightColor=\"#FF0000\">\r"
                       "\t\t\t<startRegEx>&lt;!\\s*\\[CDATA\\s*\\[</startRegEx>\r"
                       "\t\t\t<endRegEx>\\]\\s*\\]\\s*&gt;</endRegEx>\r"
                       "\t\t</highlightContext>\r"
                       "\t\t<highlightContext name=\"Doctype\" highlightColor=\"#236E25\">\r"
                       "\t\t\t<startRegEx>&lt;!</startRegEx>\r"
                       "\t\t\t<endRegEx>&gt;</endRegEx>\r"
                       "\t\t</highlightContext>\r"
                       "\t\t<highlightContext name=\"Escape\" highlightColor=\"#236E25\">\r"
                       "\t\t\t<startRegEx>&lt;\\?</startRegEx>\r"
                       "\t\t\t<endRegEx>\\?&gt;</endRegEx>\r"
                       "\t\t</highlightContext>\r"
                       "\t\t<highlightContext name=\"Tags\" highlightColor=\"#0000FF\">\r"
                       "\t\t\t<entryRegEx>(&lt;[^&gt;]*&gt;)</entryRegEx>\r"
                       "\t\t\t<highlightContext name=\"Strings in Tags\" highlightColor=\"#1A1AA6\">\r"
                       "\t\t\t\t<entryRegEx>(\"[^\"&gt;&lt;]*\")</entryRegEx>\r"
                       "\t\t\t</highlightContext>\r"
                       "\t\t\t<highlightContext name=\"Single Strings in Tags\" highlightColor=\"#1A1AA6\">\r"
                       "\t\t\t\t<entryRegEx>('[^'&gt;&lt;]*')</entryRegEx>\r"
                       "\t\t\t</highlightContext>\r"
                       "\t\t\t<highlightContext name=\"Attributes in Tags\" highlightColor=\"#994500\">\r"
                       "\t\t\t\t<entryRegEx>([\\w-]*)[ \\t]*=(?=[ \\t]*\"[^\"&gt;&lt;]*\")</entryRegEx>\r"
                       "\t\t\t</highlightContext>\r"
                       "\t\t</highlightContext>\r"
                       "\t\t<highlightContext name=\"Entities\" highlightColor=\"#881280\">\r"
                       "\t\t\t<entryRegEx>(&amp;\\w{1,8};)</entryRegEx>\r"
                       "\t\t</highlightContext>\r"
                       "\t</contexts>\r"
                       "</highlightDefinition>\r");
    return text;
}
