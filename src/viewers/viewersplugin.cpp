#include "viewersplugin.h"

#include "webpageview.h"

#include <QWebEngineProfile>

PageView *ViewersPlugin::create(QWidget *parent, PageViewHost *host)
{
    return new WebPageView(parent, host);
}

void ViewersPlugin::warmUp()
{
    // The default profile starts the engine's browser context.
    QWebEngineProfile::defaultProfile();
}
