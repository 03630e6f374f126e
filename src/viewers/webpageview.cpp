#include "webpageview.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

class ViewerPage final : public QWebEnginePage
{
public:
    ViewerPage(PageViewHost *host, QObject *parent)
        : QWebEnginePage(parent)
        , m_host(host)
    { }

protected:
    // What the program loads itself is shown. From a local page, nothing
    // leads away inside the viewer: a link, a redirect, a meta refresh or a
    // form goes to the system browser (web and mail addresses) or nowhere.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            m_host->openInSystem(url);
            return false;
        }
        const QString scheme = url.scheme().toLower();
        const bool web =
            scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
        if (isMainFrame && (type == NavigationTypeTyped || type == NavigationTypeReload)) {
            m_localPage = !web;
            return true;
        }
        if (!m_localPage)
            return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        if (!web)
            return !isMainFrame; // a local frame of the page; the page itself stays
        if (isMainFrame)
            m_host->openInSystem(url);
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        // A link that asks for a new window: hand its address to the system browser.
        auto *probe = new ViewerPage(m_host, this);
        connect(probe, &QWebEnginePage::urlChanged, probe, [probe, host = m_host](const QUrl &url) {
            host->openInSystem(url);
            probe->deleteLater();
        });
        return probe;
    }

private:
    PageViewHost *m_host;
    bool m_localPage = true;
};

// The page is shown as it came, without anything it would fetch itself.
class NoExternalResources final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("data") && scheme != QLatin1String("about"))
            info.block(true);
    }
};

} // namespace

WebPageView::WebPageView(QWidget *parent, PageViewHost *host)
    : QWebEngineView(parent)
    , m_host(host)
{
    QWebEnginePage *p = new ViewerPage(host, this);
    QWebEngineView::setPage(p);
    QWebEngineSettings *s = p->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    connect(p, &QWebEnginePage::loadFinished, this, [this](bool ok) { m_host->pageLoaded(ok); });
    // A load that a newer page or stop() cut off ends as stopped, not failed:
    // it stays quiet.
    connect(p, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            m_host->pageFailed(info.errorCode(), info.errorString());
    });
    connect(p, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    m_host->renderEnded(code);
            });
}

void WebPageView::load(const QUrl &url)
{
    QWebEngineView::load(url);
}

void WebPageView::setHtml(const QString &html, const QUrl &baseUrl)
{
    QWebEngineView::setHtml(html, baseUrl);
}

void WebPageView::stop()
{
    QWebEngineView::stop();
}

QUrl WebPageView::url() const
{
    return QWebEngineView::url();
}

void WebPageView::trigger(Action action)
{
    switch (action) {
    case Action::Copy:
        triggerPageAction(QWebEnginePage::Copy);
        break;
    case Action::Paste:
        triggerPageAction(QWebEnginePage::Paste);
        break;
    case Action::SelectAll:
        triggerPageAction(QWebEnginePage::SelectAll);
        break;
    case Action::Cut:
        triggerPageAction(QWebEnginePage::Cut);
        break;
    case Action::Unselect:
        triggerPageAction(QWebEnginePage::Unselect);
        break;
    }
}

void WebPageView::blockExternalResources()
{
    page()->setUrlRequestInterceptor(new NoExternalResources(this));
}
