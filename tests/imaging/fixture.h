/*
 * Supplies the shared test scaffolding. FakeHost stands in for the picture list: it logs every
 * setRowFile call and counts ukazobrazky calls. PictureSet makes all test pictures in its own
 * temporary folder with a single ImageMagick run, and place then copies them into each test's
 * folders. make must succeed before path or place are of any use, since both read from that
 * folder.
 */
#pragma once
// A fake picture list and a set of test pictures made by ImageMagick.
#include "immanwin.h"
#include "magick.h"
#include "picturelisthost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

class FakeHost : public QObject, public PictureListHost
{
public:
    // Row paths. setRowFile only overwrites rows that already exist, so tests fill this list up
    // front.
    QStringList rows;
    QList<QPair<int, QString>> setCalls;
    int thumbnails = 0;

    int rowCount() const override { return int(rows.size()); }
    // Out-of-range rows, including any row of an empty list, give an empty string.
    QString rowFile(int r) const override { return r >= 0 && r < rows.size() ? rows.at(r) : QString(); }
    void setRowFile(int r, const QString &path) override
    {
        // Every call is logged, even for rows outside the list, so an empty log proves no call was
        // made at all.
        setCalls.append({r, path});
        if (r >= 0 && r < rows.size())
            rows[r] = path;
    }
    void ukazobrazky() override { ++thumbnails; }
};

// Pictures made once per test program, copied into each test's folders.
class PictureSet
{
public:
    // name -> ImageMagick image description
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        const QList<QPair<QString, QStringList>> pictures = {
            {"a.jpg", {"-size", "80x60", "gradient:red-blue"}},
            {"b.jpg", {"-size", "60x40", "gradient:green-yellow"}},
            {"big.jpg", {"-size", "160x120", "gradient:white-black"}},
            {"w600.png", {"-size", "600x400", "gradient:orange-navy", "-depth", "8", "-type", "TrueColor"}},
            {"w800.jpg", {"-size", "800x600", "plasma:", "-seed", "3"}},
            {"opaque.png", {"-size", "40x20", "xc:teal", "-depth", "8", "-type", "TrueColor"}},
            {"alpha.png", {"-size", "50x30", "xc:rgba(200,10,10,0.5)", "-type", "TrueColorAlpha"}},
        };
        QStringList args;
        for (const auto &p : pictures) {
            // Each picture is built in its own parenthesised group and written, so one convert run
            // makes them all; the trailing null: discards the image left at the end.
            args << "(" << p.second << "-write" << m_dir.filePath(p.first) << ")";
        }
        args << "null:";
        if (!magick::convert(args))
            return false;
        // A text file with a picture ending, for tests that need a file that does not decode.
        QFile bad(m_dir.filePath("notpic.jpg"));
        if (!bad.open(QIODevice::WriteOnly) || bad.write("this is text, not a picture\n") < 0)
            return false;
        bad.close();
        // The exit code alone is not enough: each expected file must exist.
        for (const auto &p : pictures)
            if (!QFile::exists(m_dir.filePath(p.first)))
                return false;
        return true;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Copies picture `name` to `dest`, creating its folder.
    bool place(const QString &name, const QString &dest) const
    {
        QDir().mkpath(QFileInfo(dest).absolutePath());
        // Removing first matters because QFile::copy does not overwrite an existing file.
        QFile::remove(dest);
        return QFile::copy(path(name), dest);
    }

private:
    QTemporaryDir m_dir;
};

// Lets windows closed with WA_DeleteOnClose go.
inline void flushDeletes()
{
    // Objects waiting on deleteLater are deleted here, so a QPointer to a closed window reads null
    // right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
