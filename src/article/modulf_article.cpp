#include "modulf_article.h"

#include "appfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ModulF {

QByteArray rychlykod;

void read_rpreview(const QString &lang)
{
    const QString source = Platform::appPath(QStringLiteral("resources/preview/source/"));
    QStringList candidates;
    if (!lang.trimmed().isEmpty())
        candidates << source + QStringLiteral("preview-") + lang.trimmed() + QStringLiteral(".html");
    candidates << source + QStringLiteral("preview.html");
    for (const QString &path : candidates) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            rychlykod = f.readAll();
            return;
        }
    }
    rychlykod.clear();
}

bool folderKiller(const QString &folder, bool force, QString *error)
{
    Q_UNUSED(error);
    Q_UNUSED(force);
    const QFileInfo root(folder);
    if (root.isSymLink() || !root.isDir())
        return QFile::remove(folder);
    QDir dir(folder);
    const QFileInfoList items = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    bool ok = true;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QFileInfo &item = items.at(i);
        if (!item.isSymLink() && !item.isWritable()) {
            ok = false;
            continue;
        }
        if (item.isDir() && !item.isSymLink())
            ok = folderKiller(item.filePath(), force, error) && ok;
        else
            ok = QFile::remove(item.filePath()) && ok;
    }
    return dir.rmdir(folder) && ok;
}

} // namespace ModulF
