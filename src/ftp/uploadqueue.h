#pragma once
#include <QString>
#include <QStringList>

// The files of an article folder that go to the site by FTP, in send order:
// the intro picture (PIC/upic.jpg, PIC/upic.png), the pictures PIC/PIC<n>.jpg
// and .png each followed by its large copy, stopping at the first missing
// number, the archive files/articlefiles.zip and the loose attachments
// files/articlefiles<k> (.swf, .svg, .gif, .pdf, .class: the first existing
// one per k), stopping at the first missing k.
// The archive is made ready first (ZipFiles::prepareForUpload: repaired aside
// when it ends in the remains of a broken-off addition, dead bytes dropped); an
// archive that still fails the check is left out and *error (when given) says
// why; when it goes, *error tells what its repair removed, if anything.
namespace ftp_queue {

QStringList fromArticleFolder(const QString &articleFolder, QString *error = nullptr);

// Bytes of the attachments that fromArticleFolder would send (the live bytes
// of the archive and the chosen loose attachments); pictures never count. In kilobytes for
// the size limit: ModulF::bajtynakilobajty(attachmentBytes(folder)).
qint64 attachmentBytes(const QString &articleFolder);

} // namespace ftp_queue
