#pragma once
#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QDomElement;
class QFileInfo;
class QXmlStreamWriter;

// One coloured stretch of text: characters [start, start + length).
struct ColourRun {
    int start = 0;
    int length = 0;
    QRgb colour = 0;
    bool operator==(const ColourRun &o) const
    {
        return start == o.start && length == o.length && (colour & 0xFFFFFF) == (o.colour & 0xFFFFFF);
    }
};
using ColourRuns = QList<ColourRun>;

// What a colouring pass found: the colours of the text and the positions from
// which its scan looked for the next token, in text order. After an edit the
// next pass can start again at one of those positions before the edit and
// stop at one after it where its scan meets the old one again.
struct ColourScan {
    ColourRuns runs;
    QList<int> stops;
};

// A context of a syntax definition: what finds it (start/end, entry,
// keywords, further expressions), its colour and its nested sub-contexts.
class HighlightContext
{
public:
    explicit HighlightContext(bool caseSensitive = false);

    QString Name() const { return _name; }
    void setName(const QString &v) { _name = v; }
    QColor HighlightColor() const { return _color; }
    void setHighlightColor(const QColor &c) { _color = c; }
    QString StartRegEx() const { return _startRegex; }
    void setStartRegEx(const QString &v) { _startRegex = v; }
    QString EndRegEx() const { return _endRegex; }
    void setEndRegEx(const QString &v) { _endRegex = v; }
    QString EntryRegEx() const { return _entryRegEx; }
    void setEntryRegEx(const QString &v) { _entryRegEx = v; }
    bool caseSensitive() const { return _caseSensitive; }

    const QStringList &keywords() const { return _keywords; }
    const QStringList &regexes() const { return _regexes; }
    const std::vector<std::unique_ptr<HighlightContext>> &subContexts() const { return _subContexts; }

    void addKeyword(const QString &k);
    void addRegEx(const QString &r);
    void addSubContext(std::unique_ptr<HighlightContext> c);

    // The expression by which the context is found.
    QString contextRegEx() const;
    // The combined expression of the sub-contexts ("" when there are none).
    QString subContextRegEx() const;

    // Fills this context from a context element; throws on an element without text.
    void loadFromXmlNode(const QDomElement &node);
    // Writes this context as a highlightContext element indented for level.
    void appendToXMLNode(QXmlStreamWriter &w, int level) const;

private:
    friend class HighlightDefinition;
    void prepare(QRegularExpression::PatternOptions enclosing);
    using Paint = std::function<void(int, int, QRgb)>;
    int colour(const QString &text, int tokenStart, int tokenLength, int scanPos, int base, const Paint &paint,
               const std::function<bool()> &cancelled) const;
    const HighlightContext *findSubContextForMatch(const QString &token, const QString &text, int pos) const;

    QString _name;
    QColor _color = QColor(0, 0, 0);
    QString _startRegex, _endRegex, _entryRegEx;
    QStringList _keywords, _regexes;
    std::vector<std::unique_ptr<HighlightContext>> _subContexts;
    bool _caseSensitive = false;

    // Compiled once the definition is loaded; shared read-only by every pass.
    bool _prepared = false;
    bool _usable = false;
    bool _span = false;
    QRegularExpression _ident, _entry, _end, _sub;
    int _entryGroup = 0;
};

// A syntax definition: name, default colour, case sensitivity and the
// ordered top-level contexts. Loaded once, then immutable and shared by every
// field that colours code; a colouring pass keeps its state to itself.
class HighlightDefinition
{
public:
    HighlightDefinition();

    QString Name() const { return _name; }
    void setName(const QString &v) { _name = v; }
    QColor DefaultColor() const { return _defaultColor; }
    void setDefaultColor(const QColor &c) { _defaultColor = c; }
    bool CaseSensitive() const { return _caseSensitive; }
    void setCaseSensitive(bool v) { _caseSensitive = v; }

    void addContext(std::unique_ptr<HighlightContext> c);
    const std::vector<std::unique_ptr<HighlightContext>> &contexts() const { return _contexts; }

    // Reads a definition text; false when the root is not highlightDefinition,
    // its version is not 1, or the text cannot be read.
    bool loadFromXml(const QString &xml);
    // Reads a definition file; false when it cannot be read.
    bool loadFromXmlFile(const QString &path);
    bool loadFromXml(const QFileInfo &file);
    // Writes the definition (atomically); false on any failure.
    bool saveAsXml(const QString &path) const;
    QString toXml() const;

    // The definition built into the program.
    static QString builtInXml();

    static QString bool2YN(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }
    static bool YN2Bool(const QString &s) { return s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0; }

    // The combined expression of all contexts.
    QString syntaxRegEx() const;

    // Compiles the expressions (done by loadFromXml). Contexts whose
    // expressions the engine rejects, or that have none, are left out.
    void prepare();

    // What a pass knows of its text: one known to hold no lone surrogate
    // (which the engine cannot take) need not be looked over for them.
    enum class Utf16 { Unchecked, Valid };

    // One colouring pass over text: the colour of every character, as runs in
    // text order. Returns false (runs incomplete) when cancelled() said so.
    bool highlight(const QString &text, ColourRuns &runs, const std::function<bool()> &cancelled = {}) const;
    // The same pass, keeping the positions its scan searched from.
    bool scan(const QString &text, ColourScan &out, const std::function<bool()> &cancelled = {},
              Utf16 utf16 = Utf16::Unchecked) const;
    // The pass after an edit, with the same result as a whole pass over text:
    // before is the pass over the text before the edit with its positions moved
    // along with the edit, and [from, to) the characters of text that the edit
    // put in (from == to when it only removed some). Only the stretch the edit
    // reaches is scanned again. changedFrom and changedTo get the characters
    // whose colour differs from before (equal when none does).
    bool rescan(const QString &text, const ColourScan &before, int from, int to, ColourScan &out, int &changedFrom,
                int &changedTo, const std::function<bool()> &cancelled = {}, Utf16 utf16 = Utf16::Unchecked) const;
    // The same scan of the stretch the edit reaches, put into scan in place
    // (scan is the pass before the edit, moved along with it). False, with scan
    // as it was, when cancelled() said so or when only a whole pass can tell.
    bool rescanInPlace(const QString &text, ColourScan &scan, int from, int to, int &changedFrom, int &changedTo,
                       const std::function<bool()> &cancelled = {}, Utf16 utf16 = Utf16::Unchecked) const;
    // Whether text holds a surrogate (a whole pair or a lone half).
    static bool hasSurrogates(QStringView text);

private:
    const HighlightContext *findContextForMatch(const QString &token) const;
    using Paint = std::function<void(int, int, QRgb)>;
    // The scan of text from pos: each position it searches from goes to stops
    // until meets(position) holds; *end gets that position (or the end of the text).
    bool scanFrom(const QString &text, int pos, const std::function<bool(int)> &meets, const Paint &paint,
                  QList<int> &stops, int *end, const std::function<bool()> &cancelled) const;

    QString _name;
    std::vector<std::unique_ptr<HighlightContext>> _contexts;
    QColor _defaultColor = QColor(0, 0, 0);
    bool _caseSensitive = false;
    QRegularExpression _scanner;
};
