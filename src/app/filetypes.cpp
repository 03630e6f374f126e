/*
 * Holds a fixed table of file types, each named by a type string and a ';'-separated list of
 * extensions, and uses it to match files and to build open-dialog filters. A filter is a
 * ';'-joined list of type names. parse maps it back to table entries, and matches, dialogFilter
 * and accepts work from those entries. The table is built once, and its entries are handed out by
 * reference.
 */
#include "filetypes.h"

#include <QDir>

namespace FileTypes {

QStringList FileType::extensionList() const
{
    return extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QStringList FileType::namePatterns() const
{
    // The any type has no extensions, so it gets one catch-all pattern instead of an empty list.
    if (isAnyType())
        return {QStringLiteral("*")};
    QStringList patterns;
    for (const QString &ext : extensionList())
        patterns.append(QLatin1Char('*') + ext);
    return patterns;
}

bool FileType::isFolderType() const
{
    return name == QLatin1String("special/folder");
}

bool FileType::isAnyType() const
{
    return name == QLatin1String("special/any");
}

bool FileType::matches(const QFileInfo &info) const
{
    if (isFolderType())
        return info.isDir();
    if (isAnyType())
        return info.isFile();
    if (!info.isFile())
        return false;
    const QString fileName = info.fileName();
    for (const QString &ext : extensionList()) {
        // The match ignores case, and the name must be longer than the extension: "PHOTO.JPG"
        // matches image/jpeg, but a file named just ".png" does not.
        if (fileName.endsWith(ext, Qt::CaseInsensitive) && fileName.size() > ext.size())
            return true;
    }
    return false;
}

namespace {

struct Table {
    FileType imageJpeg, specialFolder, imagePng, specialAnyQTpic, textRtf, specialAny;
};

Table makeTable()
{
    Table t;
    t.imageJpeg = {QStringLiteral("image/jpeg"), QStringLiteral(".jpeg;.jpg;.jpe"), QStringLiteral("JPEG"),
                   QStringLiteral("????")};
    t.specialFolder = {QStringLiteral("special/folder"), QString(), QStringLiteral("fold"), QStringLiteral("MACS")};
    t.imagePng = {QStringLiteral("image/png"), QStringLiteral(".png"), QStringLiteral("PNGf"), QStringLiteral("????")};
    t.specialAnyQTpic = {QStringLiteral("special/anyqtpic"),
                         QStringLiteral(".jpeg;.jpg;.png;.tif;.tiff;.pic;.bmp;.gif;.psd;.pdf"), QStringLiteral("????"),
                         QStringLiteral("????")};
    t.textRtf = {QStringLiteral("text/rtf"), QStringLiteral(".rtf"), QStringLiteral("????"), QStringLiteral("????")};
    t.specialAny = {QStringLiteral("special/any"), QString(), QStringLiteral("????"), QStringLiteral("????")};
    return t;
}

const Table &table()
{
    // Built on the first call and kept for the program's life, so the references the accessors
    // return stay valid.
    static const Table t = makeTable();
    return t;
}

} // namespace

void _Initialize()
{
    (void)table();
}

const FileType &ImageJpeg()
{
    return table().imageJpeg;
}
const FileType &SpecialFolder()
{
    return table().specialFolder;
}
const FileType &ImagePng()
{
    return table().imagePng;
}
const FileType &SpecialAnyQTpic()
{
    return table().specialAnyQTpic;
}
const FileType &TextRtf()
{
    return table().textRtf;
}
const FileType &SpecialAny()
{
    return table().specialAny;
}

QList<const FileType *> all()
{
    return {&ImageJpeg(), &SpecialFolder(), &ImagePng(), &SpecialAnyQTpic(), &TextRtf(), &SpecialAny()};
}

const FileType *byName(const QString &name)
{
    for (const FileType *t : all()) {
        // Names are trimmed and compared without case, so " Image/PNG " finds the png entry; the
        // first match in all() order wins.
        if (t->name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return t;
    }
    return nullptr;
}

QString join(const FileType &a, const FileType &b)
{
    return a.name + QLatin1Char(';') + b.name;
}

QString join(const QList<const FileType *> &types)
{
    QStringList names;
    for (const FileType *t : types)
        names.append(t->name);
    return names.join(QLatin1Char(';'));
}

// Unknown names are dropped without notice, so "image/png;foo" parses to one type and an empty
// filter to none.
QList<const FileType *> parse(const QString &filter)
{
    QList<const FileType *> types;
    for (const QString &part : filter.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (const FileType *t = byName(part))
            types.append(t);
    }
    return types;
}

QString dialogFilter(const QString &filter)
{
    const QList<const FileType *> types = parse(filter);
    QStringList patterns;
    for (const FileType *t : types) {
        if (t->isFolderType())
            continue;
        // An any-type entry anywhere in the list makes the result empty. Folder entries add no
        // pattern but still appear in the label, and a folder-only filter also gives an empty
        // result.
        if (t->isAnyType())
            return QString();
        for (const QString &p : t->namePatterns()) {
            if (!patterns.contains(p))
                patterns.append(p);
        }
    }
    if (patterns.isEmpty())
        return QString();
    // "image/jpeg;image/png" gives "image/jpeg;image/png (*.jpeg *.jpg *.jpe *.png)". A pattern
    // shared by several types appears once.
    return join(types) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

bool accepts(const QString &filter, const QFileInfo &info)
{
    // An empty filter, or one made only of unknown names, accepts nothing.
    for (const FileType *t : parse(filter)) {
        if (t->matches(info))
            return true;
    }
    return false;
}

} // namespace FileTypes
