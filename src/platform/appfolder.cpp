#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>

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
    return QCoreApplication::applicationDirPath();
}

void setAppFolder(const QString &folder)
{
    overrideFolder() = QDir::cleanPath(folder);
}

QString appPath(const QString &relative)
{
    return appFolder() + QLatin1Char('/') + relative;
}

} // namespace Platform
