#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The records of the articles list: one row per local article folder, one
// column view entry per row, and the thumbnails of the rows.
namespace ArticlesList {

// Separator of the fields of a row record, a column view entry and a tree row tag.
inline const QString kFieldSep = QStringLiteral(":/\\:");
// Separator of the column view entries inside a folder row's tag.
inline const QString kEntrySep = QStringLiteral("**#''\\\\:::://''#**");

// Field n (counted from 1) of a text joined by kFieldSep; "" beyond the end.
QString field(const QString &text, int n);

// One row of clankylist (the article row record and the row's cells).
struct ArticleRow {
    QString number;       // field 1: online number as read ("" none, "-" unpaired)
    QString folder;       // field 2: absolute article folder path
    QString column;       // field 3: column " -- " subcolumn
    QString date;         // field 4: activation date and time, SQL form
    QString name;         // cell 1: the folder's own name
    QString languages;    // cell 3: codes of the local pages, joined by ", "
    QString online;       // cell 4 tag: online languages and count ("" until matched)
    bool matched = false; // cell 4 text is "--" until the row is matched online
    QImage thumbnail;     // 105 x 50

    // Numeric value of field 1; online when above 0.
    int onlineNumber() const;
    // The article row record: the four fields joined by kFieldSep.
    QString record() const;
    // Cell 4's own text.
    QString cell4Text() const { return matched ? QString() : QStringLiteral("--"); }
};

// One entry of art_datas (column view entry).
struct ColumnEntry {
    QString column, number, folder, title, languages, date;
    QString text() const;
};

// What one rescan of an articles folder yields, in row order.
struct ScanResult {
    QList<ArticleRow> rows;     // thumbnails not filled
    QList<ColumnEntry> entries; // one per row, same order
    QString notice;             // articles given their names back, folders set aside, for the user; "" none
};

// Rescans root: every visible sub-folder, last name first. Old page names
// preview_<code>.html are renamed to preview-<code>.html (hidden folders are
// left as they are). Reads the page of sellang for column, title and date. An
// article an interrupted save or download left set aside in a hidden folder
// gets its name back first (ModulF::restoreSetAsideArticles), then what
// saves and downloads stopped halfway is finished (ModulF::finishInterruptedWork).
// The notice names every folder a recovery set aside and leaves as it is.
ScanResult scanArticles(const QString &root, const QStringList &weblangs, const QString &sellang);

// ---- article folder reading the list needs beyond ArticleFolder ----
// The bytes between the first two occurrences of marker (all after a single one; null when absent).
QByteArray markerValue(const QByteArray &page, const QByteArray &marker);
// Line 1 of id.txt exactly as read (lines end with CR, LF or CRLF); "" when
// missing. The row record keeps it as read ("042" stays "042").
QString readOnlineLine(const QString &folder);

// ---- thumbnails ----
inline constexpr int kThumbWidth = 105;
inline constexpr int kThumbHeight = 50;
// The source picture of a folder's thumbnail: PIC/upic.jpg, else PIC/PIC1.jpg, else "".
QString thumbnailSource(const QString &folder);
// The placeholder: near white with the biglist icon at 60, 7 in 32 x 32.
QImage placeholderThumbnail();
// The thumbnail of a JPEG file; a null image when it is missing or no JPEG.
QImage thumbnailFromJpeg(const QString &path);

// Thumbnails decoded on worker threads and kept by path, size and time.
class ThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject *parent = nullptr);
    ~ThumbnailLoader() override;
    // True with the cached thumbnail of source (null: not decodable) when it is still current.
    static bool cached(const QString &source, QImage *image);
    // Starts decoding; ready(generation, row, image) arrives for each job,
    // then allDone(generation) once all jobs of that generation are in.
    void request(int generation, const QList<QPair<int, QString>> &jobs);
    static void clearCache();
    int pending() const { return m_pending; }
signals:
    void ready(int generation, int row, const QImage &image);
    void allDone(int generation);

private:
    void deliver(int generation, int row, const QImage &image);
    int m_generation = -1;
    int m_pending = 0;
};

} // namespace ArticlesList
