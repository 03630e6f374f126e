#include "highlightdefinition.h"

#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace {

struct LoadError
{
};

bool nameIs(const QDomNode &n, QLatin1StringView name)
{
    return n.isElement() && n.nodeName().compare(name, Qt::CaseInsensitive) == 0;
}

// The text of an element: the value of its first child node.
QString textOf(const QDomNode &n)
{
    const QDomNode c = n.firstChild();
    if (c.isNull()) throw LoadError{};
    return c.nodeValue();
}

QColor colourOf(const QString &attr)
{
    QStringView s = QStringView(attr).trimmed();
    if (s.startsWith(u'#')) s = s.mid(1);
    quint32 v = 0;
    int digits = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        int d = -1;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
        if (d < 0 || ++digits > 6) break;
        v = v * 16 + quint32(d);
    }
    return QColor::fromRgb(QRgb(v & 0xFFFFFF));
}

QString colourText(const QColor &c)
{
    return QLatin1Char('#') + QString::number(c.rgb() & 0xFFFFFF, 16).toUpper();
}

void indentNode(QDomDocument &doc, QDomNode node, int level, bool closing)
{
    const QString indent = QLatin1Char('\n') + QString(level, u'\t');
    QDomNode parent = node.parentNode();
    if (!parent.isNull() && !parent.isDocument()) parent.insertBefore(doc.createTextNode(indent), node);
    if (closing) node.appendChild(doc.createTextNode(indent));
}

QRegularExpression::PatternOptions optionsFor(bool caseSensitive)
{
    QRegularExpression::PatternOptions o = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive) o |= QRegularExpression::CaseInsensitiveOption;
    return o;
}

bool compiles(QRegularExpression &re)
{
    if (!re.isValid()) return false;
    re.optimize();
    return true;
}

} // namespace

// ------------------------------------------------------------ HighlightContext

HighlightContext::HighlightContext(bool caseSensitive) : _caseSensitive(caseSensitive) {}

void HighlightContext::addKeyword(const QString &k)
{
    if (!k.isEmpty()) _keywords << k;
}

void HighlightContext::addRegEx(const QString &r)
{
    if (!r.isEmpty()) _regexes << r;
}

void HighlightContext::addSubContext(std::unique_ptr<HighlightContext> c)
{
    if (c) _subContexts.push_back(std::move(c));
}

QString HighlightContext::contextRegEx() const
{
    if (!_startRegex.isEmpty()) return _startRegex;
    if (!_entryRegEx.isEmpty()) return _entryRegEx;
    if (!_keywords.isEmpty()) return QLatin1String("\\b(") + _keywords.join(u'|') + QLatin1String(")\\b");
    if (!_regexes.isEmpty()) return QLatin1Char('(') + _regexes.join(u'|') + QLatin1Char(')');
    return subContextRegEx();
}

QString HighlightContext::subContextRegEx() const
{
    QStringList parts;
    for (const auto &s : _subContexts) {
        if (s->_prepared && !s->_usable) continue;
        const QString e = s->contextRegEx();
        if (!e.isEmpty()) parts << e;
    }
    if (parts.isEmpty()) return QString();
    return QLatin1Char('(') + parts.join(u'|') + QLatin1Char(')');
}

void HighlightContext::loadFromXmlNode(const QDomElement &node)
{
    _name = node.attribute(QStringLiteral("name"));
    _color = colourOf(node.attribute(QStringLiteral("highlightColor")));
    for (QDomNode ch = node.firstChild(); !ch.isNull(); ch = ch.nextSibling()) {
        if (nameIs(ch, QLatin1StringView("startRegEx"))) _startRegex = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("endRegEx"))) _endRegex = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("entryRegEx"))) _entryRegEx = textOf(ch);
        else if (nameIs(ch, QLatin1StringView("keywords"))) {
            for (QDomNode k = ch.firstChild(); !k.isNull(); k = k.nextSibling()) addKeyword(textOf(k));
        } else if (nameIs(ch, QLatin1StringView("regExes"))) {
            for (QDomNode k = ch.firstChild(); !k.isNull(); k = k.nextSibling()) addRegEx(textOf(k));
        } else if (nameIs(ch, QLatin1StringView("highlightContext"))) {
            auto sub = std::make_unique<HighlightContext>(_caseSensitive);
            sub->loadFromXmlNode(ch.toElement());
            addSubContext(std::move(sub));
        }
    }
}

void HighlightContext::appendToXMLNode(QDomDocument &doc, QDomElement &parent, int level) const
{
    QDomElement e = doc.createElement(QStringLiteral("highlightContext"));
    parent.appendChild(e);
    indentNode(doc, e, level, false);
    e.setAttribute(QStringLiteral("name"), _name);
    e.setAttribute(QStringLiteral("highlightColor"), colourText(_color));
    auto textElement = [&](const QString &tag, const QString &text, QDomElement &into, int l) {
        QDomElement t = doc.createElement(tag);
        t.appendChild(doc.createTextNode(text));
        into.appendChild(t);
        indentNode(doc, t, l, false);
    };
    if (!_startRegex.isEmpty()) textElement(QStringLiteral("startRegEx"), _startRegex, e, level + 1);
    if (!_endRegex.isEmpty()) textElement(QStringLiteral("endRegEx"), _endRegex, e, level + 1);
    if (!_entryRegEx.isEmpty()) textElement(QStringLiteral("entryRegEx"), _entryRegEx, e, level + 1);
    auto list = [&](const QString &tag, const QStringList &items) {
        if (items.isEmpty()) return;
        QDomElement l = doc.createElement(tag);
        e.appendChild(l);
        indentNode(doc, l, level + 1, false);
        for (const QString &s : items) textElement(QStringLiteral("string"), s, l, level + 2);
        l.appendChild(doc.createTextNode(QLatin1Char('\n') + QString(level + 1, u'\t')));
    };
    list(QStringLiteral("keywords"), _keywords);
    list(QStringLiteral("regExes"), _regexes);
    for (const auto &s : _subContexts) s->appendToXMLNode(doc, e, level + 1);
    e.appendChild(doc.createTextNode(QLatin1Char('\n') + QString(level, u'\t')));
}

void HighlightContext::prepare(QRegularExpression::PatternOptions enclosing)
{
    const QRegularExpression::PatternOptions own = optionsFor(_caseSensitive);
    for (auto &s : _subContexts) s->prepare(own);
    _prepared = true;
    _span = !_startRegex.trimmed().isEmpty() && !_endRegex.isEmpty();
    const QString ctx = contextRegEx();
    _usable = false;
    if (ctx.isEmpty()) return;
    _ident = QRegularExpression(ctx, own);
    if (!compiles(_ident)) return;
    if (_span) {
        _end = QRegularExpression(_endRegex, enclosing);
        if (!compiles(_end)) return;
    }
    _entry = QRegularExpression();
    if (!_entryRegEx.isEmpty()) {
        _entry = QRegularExpression(_entryRegEx, own);
        if (!compiles(_entry)) return;
        _entryGroup = _entry.captureCount() >= 1 ? 1 : 0;
    }
    _sub = QRegularExpression();
    const QString sub = subContextRegEx();
    if (!sub.isEmpty()) {
        _sub = QRegularExpression(sub, own);
        if (!compiles(_sub)) _sub = QRegularExpression();
    }
    _usable = true;
}

const HighlightContext *HighlightContext::findSubContextForMatch(const QString &token, const QString &text,
                                                                 int pos) const
{
    for (const auto &s : _subContexts) {
        if (!s->_usable) continue;
        const QRegularExpressionMatch m = s->_ident.match(text, pos);
        if (m.hasMatch() && m.capturedView(0) == token) return s.get();
    }
    return nullptr;
}

int HighlightContext::colour(const QString &text, int tokenStart, int tokenLength, int scanPos, int base,
                             const Paint &paint, const std::function<bool()> &cancelled) const
{
    int newPos = scanPos;
    int segLength = tokenLength;
    QString segment;
    if (_span) {
        const QRegularExpressionMatch em = _end.match(text, scanPos);
        const int spanEnd = em.hasMatch() ? int(em.capturedEnd(0)) : int(text.size());
        newPos = spanEnd;
        segLength = spanEnd - tokenStart;
        segment = text.mid(tokenStart, segLength);
    } else {
        segment = text.mid(tokenStart, tokenLength);
        if (_entry.isValid() && !_entryRegEx.isEmpty()) {
            const QRegularExpressionMatch em = _entry.match(segment);
            if (em.hasMatch()) {
                segment = em.captured(_entryGroup);
                segLength = int(segment.size());
            }
        }
    }
    paint(base + tokenStart, segLength, _color.rgb());
    if (_sub.isValid() && !_sub.pattern().isEmpty()) {
        qsizetype spos = 0;
        int turns = 0;
        while (spos <= segment.size()) {
            if (cancelled && (++turns & 63) == 0 && cancelled()) break;
            const QRegularExpressionMatch sm = _sub.match(segment, spos);
            if (!sm.hasMatch()) break;
            const int q = int(sm.capturedStart(1));
            const QString subToken = sm.captured(1);
            qsizetype next = sm.capturedEnd(0);
            if (const HighlightContext *sc = findSubContextForMatch(subToken, segment, q))
                next = sc->colour(segment, q, int(subToken.size()), int(next), base + tokenStart, paint, cancelled);
            if (sm.capturedLength(0) == 0) next = std::max(next, sm.capturedStart(0) + 1);
            spos = next;
        }
    }
    return newPos;
}

// ---------------------------------------------------------- HighlightDefinition

HighlightDefinition::HighlightDefinition() = default;

void HighlightDefinition::addContext(std::unique_ptr<HighlightContext> c)
{
    if (c) _contexts.push_back(std::move(c));
}

bool HighlightDefinition::loadFromXml(const QString &xml)
{
    try {
        QDomDocument doc;
        if (!doc.setContent(xml)) return false;
        QDomNode root = doc.firstChild();
        // the XML declaration may stand before the root
        while (!root.isNull() && root.isProcessingInstruction()
               && root.toProcessingInstruction().target().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            root = root.nextSibling();
        if (!nameIs(root, QLatin1StringView("highlightDefinition"))) return false;
        bool ok = false;
        const double version =
            QLocale::c().toDouble(root.toElement().attribute(QStringLiteral("version")).trimmed(), &ok);
        if (!ok || version != 1.0) return false;
        for (QDomNode ch = root.firstChild(); !ch.isNull(); ch = ch.nextSibling()) {
            if (nameIs(ch, QLatin1StringView("name"))) {
                _name = textOf(ch);
            } else if (nameIs(ch, QLatin1StringView("contexts"))) {
                const QDomElement e = ch.toElement();
                _defaultColor = colourOf(e.attribute(QStringLiteral("defaultColor")));
                setCaseSensitive(YN2Bool(e.attribute(QStringLiteral("caseSensitive"))));
                for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
                    if (!c.isElement()) continue;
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
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    f.close();
    return loadFromXml(QString::fromUtf8(bytes));
}

QString HighlightDefinition::toXml() const
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("highlightDefinition"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    QDomElement name = doc.createElement(QStringLiteral("name"));
    name.appendChild(doc.createTextNode(_name));
    root.appendChild(name);
    indentNode(doc, name, 1, false);
    QDomElement contexts = doc.createElement(QStringLiteral("contexts"));
    contexts.setAttribute(QStringLiteral("defaultColor"), colourText(_defaultColor));
    contexts.setAttribute(QStringLiteral("caseSensitive"), bool2YN(_caseSensitive));
    root.appendChild(contexts);
    indentNode(doc, contexts, 1, false);
    for (const auto &c : _contexts) c->appendToXMLNode(doc, contexts, 2);
    contexts.appendChild(doc.createTextNode(QStringLiteral("\n\t")));
    root.appendChild(doc.createTextNode(QStringLiteral("\n")));
    return doc.toString(-1);
}

bool HighlightDefinition::saveAsXml(const QString &path) const
{
    if (path.isEmpty()) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes = toXml().toUtf8();
    if (!bytes.endsWith('\n')) bytes += '\n';
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QString HighlightDefinition::syntaxRegEx() const
{
    QStringList parts;
    for (const auto &c : _contexts)
        if (c->_usable) parts << c->contextRegEx();
    return QLatin1Char('(') + parts.join(u'|') + QLatin1Char(')');
}

void HighlightDefinition::prepare()
{
    const QRegularExpression::PatternOptions opts = optionsFor(_caseSensitive);
    for (auto &c : _contexts) c->prepare(opts);
    _scanner = QRegularExpression(syntaxRegEx(), opts);
    if (!compiles(_scanner)) _scanner = QRegularExpression();
}

const HighlightContext *HighlightDefinition::findContextForMatch(const QString &token) const
{
    for (const auto &c : _contexts)
        if (c->_usable && c->_ident.match(token).hasMatch()) return c.get();
    return nullptr;
}

bool HighlightDefinition::highlight(const QString &text, ColourRuns &runs, const std::function<bool()> &cancelled) const
{
    runs.clear();
    const int n = int(text.size());
    const QRgb def = _defaultColor.rgb();
    std::vector<QRgb> colours(size_t(n), def);
    const auto paint = [&](int start, int length, QRgb c) {
        if (start < 0) {
            length += start;
            start = 0;
        }
        const int end = std::min(n, start + std::max(0, length));
        for (int i = start; i < end; ++i) colours[size_t(i)] = c;
    };
    bool usable = false;
    for (const auto &c : _contexts) usable = usable || c->_usable;
    if (usable && _scanner.isValid()) {
        qsizetype pos = 0;
        int turns = 0;
        while (pos <= n) {
            if (cancelled && (++turns & 63) == 0 && cancelled()) return false;
            const QRegularExpressionMatch m = _scanner.match(text, pos);
            if (!m.hasMatch()) break;
            const int p = int(m.capturedStart(1));
            const QString token = m.captured(1);
            qsizetype next = m.capturedEnd(0);
            if (const HighlightContext *ctx = findContextForMatch(token))
                next = ctx->colour(text, p, int(token.size()), int(next), 0, paint, cancelled);
            if (m.capturedLength(0) == 0) next = std::max(next, m.capturedStart(0) + 1);
            pos = next;
        }
    }
    if (cancelled && cancelled()) return false;
    // run-length encode
    if (n == 0) {
        runs << ColourRun{0, 0, def};
        return true;
    }
    int s = 0;
    for (int i = 1; i <= n; ++i) {
        if (i == n || colours[size_t(i)] != colours[size_t(s)]) {
            runs << ColourRun{s, i - s, colours[size_t(s)]};
            s = i;
        }
    }
    return true;
}

QString HighlightDefinition::builtInXml()
{
    static const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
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
