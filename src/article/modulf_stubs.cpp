/*
 * Gives the storage functions fixed results that do no work: texts and bytes come back empty or as
 * passed in, sizes come back unchanged, every bool operation returns false and the
 * remembered-picture lists stay empty.
 */
#include "modulf_article.h"
#include "articlesource.h"

namespace ModulF {
QList<QImage> remPics;
QStringList remPicsPaths;
QByteArray buildQuickPreviewTemplate(const QString &, const QString &, bool *) { return {}; }
// The text comes back unchanged, which is the result the header gives when marker occurs fewer
// than two times.
QString smartreplace(const QString &t, const QString &, const QString &) { return t; }
QByteArray smartreplace(const QByteArray &t, const QByteArray &, const QByteArray &) { return t; }
QString quickPreviewPath(qint32, int) { return {}; }
QByteArray quickPreviewPage(ArticleSource &, const QByteArray &, const QString &) { return {}; }
// Returning false leaves *page and *error untouched, so a caller that shows *error may show an
// empty text.
bool rychlynahlad(ArticleSource &, QString *, QString *) { return false; }
bool CopyFileorFolder(const QString &, const QString &, QString *) { return false; }
bool kopirujdo(const QString &, QString *) { return false; }
bool iRememberPics(const QString &) { return false; }
QImage readPicture(const QString &, QString *) { return {}; }
QSize inlineSize(QSize s, int) { return s; }
QSize bigSize(QSize s) { return s; }
bool ulozfotky(ArticleSource &, const QString &, QString *) { return false; }
bool makeupic(const QString &, QImage *, QImage *) { return false; }
QImage thumbnail(const QString &) { return {}; }
// -1 and 0 are the header's values for an article with no folder.
qint32 pocetprilohclanku(const QString &) { return -1; }
qint64 velkostprilohclanku(const QString &) { return 0; }
bool ulozclanok(const QString &, ArticleSource &, QString *, QString *) { return false; }
bool saveArticle(ArticleSource &, const QString &, QString *) { return false; }
QString suggestedFolderName(const ArticleRecord &, const QDate &) { return {}; }
bool checkSaveTarget(const QString &, const QString &, QString *, QString *) { return false; }
bool ulozpreview(ArticleSource &, QString *, QString *) { return false; }
} // namespace ModulF
