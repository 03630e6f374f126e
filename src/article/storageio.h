#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "openfile.h"

namespace StorageIo {

// Replaces path with bytes atomically. The file is written unbuffered so a
// short write (a full disk, a file size limit) is seen here and the old
// file stays; *reason gets the system's text on failure.
inline bool saveBytes(const QString &path, const QByteArray &bytes, QString *reason = nullptr)
{
    QSaveFile file(path);
    const bool ok =
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && reason)
        *reason = file.errorString();
    return ok;
}

// Puts on disk what the file or folder at path holds; a symbolic link is
// never followed. False when it could not be done.
inline bool syncToDisk(const QString &path)
{
    return Platform::syncToDisk(QFile::encodeName(path));
}

// The folder's list of names on disk (see syncToDisk).
inline bool syncFolder(const QString &folder)
{
    return syncToDisk(folder);
}

// Every regular file and folder of the tree at folder on disk, the folders
// last, before the tree is renamed into place as a whole. Links and other
// kinds of file are left alone.
inline void syncTree(const QString &folder)
{
    for (const QFileInfo &item :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (item.isSymLink())
            continue;
        if (item.isDir())
            syncTree(item.filePath());
        else if (item.isFile())
            syncToDisk(item.filePath());
    }
    syncFolder(folder);
}

} // namespace StorageIo
