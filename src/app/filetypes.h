#pragma once
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// The file types with which the open and save dialogs filter files and the
// drop targets accept them: pictures, folders, any file and rich text.
namespace FileTypes {

struct FileType {
    QString name;       // MIME-like name, by which a filter names the type
    QString extensions; // ".jpeg;.jpg;.jpe", "" for a type not matched by extension
    QString macType;    // four-character file type code
    QString macCreator; // four-character creator code; "????" stands for any

    QStringList extensionList() const; // {".jpeg", ".jpg", ".jpe"}
    QStringList namePatterns() const;  // {"*.jpeg", "*.jpg", "*.jpe"}; {"*"} for any file
    bool isFolderType() const;         // "special/folder"
    bool isAnyType() const;            // "special/any"
    // Whether a file or folder on disk is of this type.
    bool matches(const QFileInfo &info) const;
};

// Creates the six types; start-up calls it once before anything uses them
// (the accessors create them on first use as well).
void _Initialize();

// Each returns its shared descriptor, the same object on every call.
const FileType &ImageJpeg();
const FileType &SpecialFolder();
const FileType &ImagePng();
const FileType &SpecialAnyQTpic();
const FileType &TextRtf();
const FileType &SpecialAny();

// All six in the order of their creation.
QList<const FileType *> all();
// The type of that name (letter case ignored), or nullptr.
const FileType *byName(const QString &name);

// A filter or drop acceptance as text: the names joined by ";", no blanks.
QString join(const FileType &a, const FileType &b);
QString join(const QList<const FileType *> &types);
// The types a filter text names (unknown names are skipped).
QList<const FileType *> parse(const QString &filter);

// The name filter for Qt's file dialogs (Dialogs::chooseOpenFile and
// chooseSaveFile) from a filter text: one entry listing every extension of
// the named types, e.g. "image/jpeg;image/png (*.jpeg *.jpg *.jpe *.png)".
// A filter that names only folders or any file gives "" (no filtering).
QString dialogFilter(const QString &filter);

// Whether a dropped or chosen item is accepted by a filter text.
bool accepts(const QString &filter, const QFileInfo &info);

} // namespace FileTypes
