// Speed of the article editor window: opening an article of 10 languages
// with a 1 MB body each, and typing into the body in text and code mode,
// each next to a bare QTextEdit doing the same; memory of the undo history.
#include "../common/articlebody.h"
#include "app.h"
#include "appfolder.h"
#include "ExampleWindow.h"
#include "modulf.h"
#include "sah_editfield.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

double idleMs(QElapsedTimer &t)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

QStringList readPages(const QString &dir)
{
    QStringList out;
    for (int i = 0; i < 10; ++i) {
        QFile f(dir + QStringLiteral("/page%1.html").arg(i));
        f.open(QIODevice::ReadOnly);
        out.append(QString::fromUtf8(f.readAll()));
    }
    return out;
}

struct Typing {
    double median = 0, longest = 0;
};

Typing type200(QWidget *target, QWidget *paint)
{
    QList<double> times;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        const QChar c = QChar(u'a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
        paint->repaint();
        QApplication::sendPostedEvents();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.last()};
}

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication qa(argc, argv);
    QTemporaryDir dir;
    Platform::setAppFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("resources/preview/source"));
    App app;
    ModulF::loadSyntaxDefinition();
    for (int i = 0; i < 10; ++i) {
        app.xs_weblangs.append(QStringLiteral("l%1").arg(i));
        QFile f(dir.path() + QStringLiteral("/page%1.html").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(generateArticleBody(1 << 20).toUtf8());
    }
    app.xs_sellang = QStringLiteral("l0");

    // opening: our window against a bare QTextEdit showing one body
    QElapsedTimer t;
    t.start();
    const QStringList pages = readPages(dir.path());
    auto *w = new ExampleWindow;
    w->show();
    w->avar_artlang = -2;
    w->avar_maintext = pages;
    {
        const QSignalBlocker quiet(w->st_tc_jazyk_clanku_popup);
        w->st_tc_jazyk_clanku_popup->setCurrentIndex(-1);
    }
    w->st_tc_jazyk_clanku_popup->setCurrentIndex(0);
    w->startujem = false;
    w->rychlynahlad();
    const double ours = idleMs(t);

    t.restart();
    const QStringList pages2 = readPages(dir.path());
    QTextEdit bare;
    bare.resize(517, 208);
    bare.show();
    bare.setHtml(pages2.first());
    const double theirs = idleMs(t);
    std::printf("open 10 x 1 MB: ours %.1f ms, bare QTextEdit %.1f ms, ratio %.2f (goal <= 1.5)\n", ours, theirs,
                ours / theirs);

    w->EditField2->setFocus();
    const Typing textOurs = type200(w->EditField2, w->EditField2->viewport());
    bare.setFocus();
    const Typing textBare = type200(&bare, bare.viewport());
    std::printf("typing, text mode: median ours %.2f ms, bare %.2f ms, ratio %.2f (goal <= 1.2); longest %.1f ms\n",
                textOurs.median, textBare.median, textOurs.median / std::max(textBare.median, 0.001), textOurs.longest);
    w->RadioButtonKodText[1]->setChecked(true);
    bare.setPlainText(w->EditField2->toPlainText());
    const Typing codeOurs = type200(w->EditField2, w->EditField2->viewport());
    const Typing codeBare = type200(&bare, bare.viewport());
    std::printf("typing, code mode: median ours %.2f ms, bare %.2f ms, ratio %.2f (goal <= 1.2); longest %.1f ms\n",
                codeOurs.median, codeBare.median, codeOurs.median / std::max(codeBare.median, 0.001), codeOurs.longest);

    double longestSnapshot = 0;
    for (int i = 0; i < 500; ++i) {
        QElapsedTimer s;
        s.start();
        w->Timer1_Action();
        longestSnapshot = std::max(longestSnapshot, s.nsecsElapsed() / 1e6);
    }
    std::printf("500 snapshots of a 1 MB body: %lld kept, longest %.1f ms (goal < 100), peak RSS %lld MB "
                "(history cap %lld MB)\n",
                qint64(w->ur_historia.size()), longestSnapshot, peakRssKb() / 1024,
                ExampleWindow::undoMaxBytes / (1024 * 1024));
    w->p_zmenene = false;
    w->close();
    return 0;
}
