#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class PictureListHost;

// The picture editor window: one article picture and its big version.
class immanwin : public QWidget
{
    Q_OBJECT

public:
    // Opens a new picture editor on row `row` of the host's picture list, as
    // a click in the list's zoom column does. `picFolder` is the article's
    // "PIC" folder (empty when the article has no folder yet); `rowFile` is
    // the absolute path of the row's picture file (empty when the row names
    // none). The host must be a QObject as well (see PictureListHost). The
    // window is shown and deletes itself when closed.
    static immanwin *openFromPictureList(PictureListHost *host, const QString &picFolder,
                                         const QString &rowFile, int row);

    explicit immanwin(QWidget *parent = nullptr);
    ~immanwin() override;
};
