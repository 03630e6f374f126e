/*
 * Holds the run-wide state of the article field: the shared syntax definition and the list of
 * custom paragraph format names. loadSyntaxDefinition tries the settings file first and falls back
 * to the built-in definition text. readCustomParagraphFormats decodes the preview style sheet as
 * UTF-8, pulls out the names that follow each ".vornapformat_" marker, and stores them as the
 * known formats, which vornapformaty hands out.
 */
#include "modulf.h"

#include "appfolder.h"
#include "texts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ModulF {

std::shared_ptr<const HighlightDefinition> myxmldef;

namespace {
// A function-local static, so the list is built on first use whatever the order of static
// initialisation; the getter and setter share it.
QStringList &formatNames()
{
    static QStringList names;
    return names;
}
} // namespace

QStringList vornapformaty()
{
    return formatNames();
}
void setVornapformaty(const QStringList &names)
{
    formatNames() = names;
}

bool loadSyntaxDefinition(QString *error)
{
    bool ok = true;
    const QString path = Platform::appPath(QStringLiteral("resources/settings/syntax_definition.xml"));
    if (QFileInfo::exists(path)) {
        auto def = std::make_shared<HighlightDefinition>();
        if (def->loadFromXmlFile(path)) {
            myxmldef = std::move(def);
            return true;
        }
        // A file that exists but cannot be read still leads to the built-in definition below; only
        // the return value and *error report the problem.
        ok = false;
        if (error)
            *error = Texts::get("ModulF.syntaxdefinvalid",
                                "The syntax definition \"resources/settings/syntax_definition.xml\" could not "
                                "be read. The built-in syntax definition is used instead.");
    }
    // Reached when the file is missing or unreadable. If even the built-in text fails to load,
    // myxmldef keeps its previous value.
    auto def = std::make_shared<HighlightDefinition>();
    if (def->loadFromXml(HighlightDefinition::builtInXml()))
        myxmldef = std::move(def);
    return ok;
}

// Example: ".vornapformat_note , .vornapformat_tip { }" gives "note" (the text up to the comma,
// trimmed), then the search resumes at the comma and gives "tip".
QStringList parseCustomParagraphFormats(const QString &css)
{
    static const QLatin1StringView marker(".vornapformat_");
    QStringList names;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype a = css.indexOf(marker, pos);
        if (a < 0)
            break;
        const qsizetype from = a + marker.size();
        qsizetype b = from;
        while (b < css.size() && css[b] != u'{' && css[b] != u',')
            ++b;
        if (b >= css.size())
            break; // a marker with no rule after it adds nothing
        names << css.mid(from, b - from).trimmed();
        pos = b;
    }
    return names;
}

QStringList readCustomParagraphFormats(bool *ok, QString *error)
{
    // Cleared first, so every early return reports failure.
    if (ok)
        *ok = false;
    QFile f(Platform::appPath(QStringLiteral("resources/templates/rpreview.css")));
    // An unopenable sheet returns no names and leaves *error untouched.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    f.close();
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString css = decode(bytes);
    // On invalid UTF-8 the known formats are not replaced, so any names set earlier stay in force.
    if (decode.hasError()) {
        if (error)
            *error = Texts::get("ModulF.pformatreader", "vorna.pformatreader");
        return {};
    }
    if (ok)
        *ok = true;
    const QStringList names = parseCustomParagraphFormats(css);
    setVornapformaty(names);
    return names;
}

} // namespace ModulF
