/*
 * Resolves the program's folder: a folder given to setAppFolder wins over the executable's own
 * folder, and the path helpers append a relative part after a '/'.
 */
#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Platform {

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString appFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return programFolder();
}

void setAppFolder(const QString &folder)
{
    overrideFolder() = QDir::cleanPath(folder);
}

QString appPath(const QString &relative)
{
    return appFolder() + QLatin1Char('/') + relative;
}

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists, the running executable's path is read through the
    // Linux /proc/self/exe link.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString programPath(const QString &relative)
{
    return programFolder() + QLatin1Char('/') + relative;
}

} // namespace Platform
