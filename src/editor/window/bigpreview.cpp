/*
 * Builds the preview window with the shared menu bar and an HTML viewer as its central widget,
 * then loads a page into it on request.
 */
#include "bigpreview.h"

#include "htmlviewer.h"
#include "menu.h"

#include <QMenuBar>

bigpreview::bigpreview()
{
    setObjectName(QStringLiteral("bigpreview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setMenuBar(Menu::instance().createMenuBar(this));
    HTMLViewer1 = new HtmlViewer(this);
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    setCentralWidget(HTMLViewer1); // follows the window's size
    HTMLViewer1->bindEditMenu();
    // The menu bar's height is added so the viewer below it gets about 850 by 500.
    resize(850, 500 + menuBar()->sizeHint().height());
}

bigpreview *bigpreview::showPage(const QString &page)
{
    bigpreview *w = showWindow();
    w->HTMLViewer1->loadFile(page);
    return w;
}
