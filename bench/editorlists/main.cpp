// Speed of the editor's lists and contextual menu: RTF import and save of a
// 1 MB document against unrtf, adding a picture to a list of 50, and the
// right-click menu with 10,000 local articles against a plain QMenu.
#include "app.h"
#include "appfolder.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "formcontrols.h"
#include "modulf.h"
#include "rtf.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

namespace {

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

QByteArray bigRtf()
{
    QRandomGenerator g(3);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\n";
    static const char *words[] = {"article",     "\\'9akola",   "{\\b bold}", "{\\i it}",
                                  "\\u268?esky", "{\\cf1 red}", "text"};
    while (out.size() < (1 << 20)) {
        for (int i = 0; i < 40; ++i) {
            out += words[g.bounded(int(std::size(words)))];
            out += ' ';
        }
        out += "\\par\n";
    }
    return out + "}";
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication qa(argc, argv);
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    App app;
    app.xs_weblangs = QStringList{QStringLiteral("sk")};
    auto *w = new ExampleWindow;
    w->show();
    Dialogs::ScriptedResponder responder;

    // RTF import and save against unrtf --text
    const QString rtfPath = dir.filePath(QStringLiteral("big.rtf"));
    {
        QFile f(rtfPath);
        f.open(QIODevice::WriteOnly);
        f.write(bigRtf());
    }
    QElapsedTimer t;
    t.start();
    responder.pushPath(rtfPath);
    w->importRtf();
    const double ours = t.nsecsElapsed() / 1e6;
    t.restart();
    {
        QFile f(rtfPath);
        f.open(QIODevice::ReadOnly);
        QTextDocument alone;
        QTextCursor cur(&alone);
        Rtf::read(f.readAll(), cur);
    }
    std::printf("  (the reader alone into a document: %.1f ms)\n", t.nsecsElapsed() / 1e6);
    t.restart();
    QProcess p;
    p.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtfPath});
    p.waitForFinished(120000);
    const double theirs = t.nsecsElapsed() / 1e6;
    std::printf("RTF import 1 MB: ours %.1f ms, unrtf --text %.1f ms, ratio %.2f (goal <= 1)\n", ours, theirs,
                ours / theirs);
    t.restart();
    responder.pushPath(dir.filePath(QStringLiteral("saved.rtf")));
    w->saveRtf();
    std::printf("RTF save of it: %.1f ms\n", t.nsecsElapsed() / 1e6);

    // "+" of one picture to 50 camera-sized pictures, against convert -thumbnail
    const qint64 idleKb = peakRssKb();
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(90, 120, 150));
    const QString jpg = dir.filePath(QStringLiteral("photo.jpg"));
    photo.save(jpg, "JPG", 90);
    for (int i = 0; i < 50; ++i)
        w->addPictureRow(jpg, false);
    t.restart();
    responder.pushPath(jpg);
    w->BevelButton5_Action();
    const double add = t.nsecsElapsed() / 1e6;
    t.restart();
    QProcess c;
    c.start(QStringLiteral("convert"),
            {jpg, QStringLiteral("-thumbnail"), QStringLiteral("80x50"), dir.filePath(QStringLiteral("t.jpg"))});
    c.waitForFinished(60000);
    const double conv = t.nsecsElapsed() / 1e6;
    std::printf("\"+\" to 50 pictures: ours %.1f ms, convert -thumbnail %.1f ms, ratio %.2f (goal <= 2; thumbnails "
                "are drawn by the storage's ukazobrazky); peak RSS %lld MB above idle\n",
                add, conv, add / conv, (peakRssKb() - idleKb) / 1024);

    // right-click menu with 10,000 local articles
    const QString root = dir.filePath(QStringLiteral("articles"));
    for (int i = 0; i < 10000; ++i)
        QDir().mkpath(root + QStringLiteral("/a%1").arg(i));
    app.xs_clankyroot = root;
    t.restart();
    QMenu *menu = w->EditField2_ConstructContextualMenu();
    menu->popup(QPoint(10, 10));
    QApplication::sendPostedEvents();
    const double shown = t.nsecsElapsed() / 1e6;
    menu->close();
    t.restart();
    QMenu plain;
    QMenu *sub = plain.addMenu(QStringLiteral("Add article link ..."));
    for (int i = 0; i < 10000; ++i)
        sub->addAction(QStringLiteral(": a%1").arg(i));
    plain.popup(QPoint(10, 10));
    QApplication::sendPostedEvents();
    const double plainMs = t.nsecsElapsed() / 1e6;
    plain.close();
    std::printf("right-click menu, 10,000 articles: ours %.2f ms, plain QMenu %.2f ms, ratio %.3f (goal <= 0.1)\n",
                shown, plainMs, shown / plainMs);
    w->p_zmenene = false;
    w->close();
    return 0;
}
