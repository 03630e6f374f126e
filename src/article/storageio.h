#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>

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

} // namespace StorageIo
