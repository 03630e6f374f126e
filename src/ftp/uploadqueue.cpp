#include "uploadqueue.h"

#include "zipfiles.h"

#include <QDir>
#include <QFileInfo>

namespace ftp_queue {

namespace {

bool isFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

int entryCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

QStringList looseAttachments(const QString &filesFolder)
{
    QStringList out;
    for (int k = 1;; ++k) {
        QString found;
        for (const char *ext : {".swf", ".svg", ".gif", ".pdf", ".class"}) {
            const QString p = filesFolder + QStringLiteral("/articlefiles") + QString::number(k) + QLatin1String(ext);
            if (isFile(p)) {
                found = p;
                break;
            }
        }
        if (found.isEmpty())
            break;
        out << found;
    }
    return out;
}

} // namespace

QStringList fromArticleFolder(const QString &articleFolder, QString *error)
{
    if (error)
        error->clear();
    QStringList queue;
    if (articleFolder.isEmpty() || !QFileInfo(articleFolder).isDir())
        return queue;
    const QString pic = articleFolder + QStringLiteral("/PIC");
    const QString files = articleFolder + QStringLiteral("/files");
    for (const char *name : {"upic.jpg", "upic.png"}) {
        if (isFile(pic + QLatin1Char('/') + QLatin1String(name)))
            queue << pic + QLatin1Char('/') + QLatin1String(name);
    }
    // The folder is listed once: the number of its entries bounds the picture numbers.
    const int pictureBound = entryCount(pic);
    for (int n = 1; n <= pictureBound; ++n) {
        const QString base = pic + QStringLiteral("/PIC") + QString::number(n);
        bool any = false;
        for (const char *ext : {".jpg", ".png"}) {
            if (!isFile(base + QLatin1String(ext)))
                continue;
            any = true;
            queue << base + QLatin1String(ext);
            if (isFile(base + QStringLiteral("_big") + QLatin1String(ext)))
                queue << base + QStringLiteral("_big") + QLatin1String(ext);
        }
        if (!any)
            break;
    }
    const QString zip = files + QStringLiteral("/articlefiles.zip");
    // Whatever stands at the archive's name is looked at: what is no
    // archive (a device, a pipe, a link to nothing) is named, not passed over.
    if (const QFileInfo at(zip); at.exists() || at.isSymLink()) {
        // Only an archive every reader can open goes to the site.
        if (ZipFiles::prepareForUpload(zip, error))
            queue << zip;
    }
    queue << looseAttachments(files);
    return queue;
}

qint64 attachmentBytes(const QString &articleFolder)
{
    const QString files = articleFolder + QStringLiteral("/files");
    qint64 total = 0;
    total += ZipFiles::liveBytes(files + QStringLiteral("/articlefiles.zip"));
    for (const QString &p : looseAttachments(files))
        total += QFileInfo(p).size();
    return total;
}

} // namespace ftp_queue
