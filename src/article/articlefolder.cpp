#include "articlefolder.h"

namespace ArticleFolder {
QString pagePath(const QString &, const QString &) { return {}; }
QString pageFileName(const QString &lang) { return QStringLiteral("preview-") + lang + QStringLiteral(".html"); }
QString markerValue(const QString &, const QString &) { return {}; }
PageValues parsePage(const QString &) { return {}; }
std::optional<PageValues> readPage(const QString &, QString *) { return std::nullopt; }
QString picturesToTags(const QString &html) { return html; }
QString tagsToPictureHtml(const QString &text, const QStringList &) { return text; }
QString pageBody(const QString &articleHtml, const QStringList &) { return articleHtml; }
bool hasContent(const ArticleRecord &, int) { return false; }
QString columnOf(const QString &) { return {}; }
QString subcolumnOf(const QString &) { return {}; }
QByteArray fillTemplate(const QByteArray &t, const PageValues &) { return t; }
QString templatePath(const QString &) { return {}; }
QString templateFolder() { return {}; }
qint32 readOnlineNumber(const QString &) { return 0; }
bool writeOnlineNumber(const QString &, qint32, const QString &, QString *) { return false; }
QStringList inlinePictures(const QString &) { return {}; }
QString introPicture(const QString &) { return {}; }
QString bigPictureOf(const QString &) { return {}; }
QStringList looseAttachments(const QString &) { return {}; }
QString looseExtension(const QString &) { return {}; }
int nextLooseNumber(const QString &) { return 1; }
bool removeLooseAttachment(const QString &, QString *) { return false; }
bool learnColumn(QStringList &, const QString &) { return false; }
bool isSafeLanguageCode(const QString &) { return false; }
bool readArticle(const QString &, ArticleRecord &, QStringList *, QString *) { return false; }
} // namespace ArticleFolder
