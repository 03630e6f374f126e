#include "bigpreview.h"
#include "htmlviewer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// The final preview window: one window for every page shown, a new one after closing.
class TestBigPreview : public QObject
{
    Q_OBJECT
private slots:
    void oneWindowForAllPages()
    {
        QTemporaryDir d;
        for (const char *name : {"1-0/preview-sk.html", "2-0/preview-sk.html"}) {
            QDir().mkpath(QFileInfo(d.filePath(name)).path());
            QFile f(d.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html><body>page</body></html>");
        }
        QVERIFY(!bigpreview::isOpen());
        QPointer<bigpreview> first = bigpreview::showPage(d.filePath("1-0/preview-sk.html"));
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QString());
        QCOMPARE(first->minimumSize(), QSize(64, 64));
        // The designed 850 x 500, as far as the screen has room for it: the
        // offscreen screen is 800 pixels wide and its frame takes 2 on each side.
        QCOMPARE(first->screen()->availableGeometry().size(), QSize(800, 800));
        QCOMPARE(first->frameGeometry().size() - first->size(), QSize(4, 4));
        QCOMPARE(first->centralWidget()->size(), QSize(796, 500));
        QTRY_COMPARE(first->findChild<HtmlViewer *>("HTMLViewer1")->url(),
                     QUrl::fromLocalFile(d.filePath("1-0/preview-sk.html")));
        QCOMPARE(bigpreview::showPage(d.filePath("2-0/preview-sk.html")), first.data());
        QTRY_COMPARE(first->HTMLViewer1->url(), QUrl::fromLocalFile(d.filePath("2-0/preview-sk.html")));

        first->resize(1000, 700);
        QCOMPARE(first->HTMLViewer1->width(), 1000);
        first->close();
        QTRY_VERIFY(first.isNull()); // deleted on close (a deferred delete)
        QVERIFY(!bigpreview::isOpen());
        bigpreview *second = bigpreview::showPage(d.filePath("1-0/preview-sk.html"));
        QVERIFY(second && bigpreview::isOpen());
        second->close();
    }
};

QTEST_MAIN(TestBigPreview)
#include "tst_bigpreview.moc"
