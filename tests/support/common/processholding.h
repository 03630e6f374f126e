#pragma once
// Which process on the machine holds a file open (as an FTP server's session
// holds the file it writes). Header only; used by the peer tests.
#include <QDir>
#include <QFileInfo>
#include <QString>

// The process that holds path open, 0 for none.
inline int processHolding(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == target)
                return pid.toInt();
    }
    return 0;
}
