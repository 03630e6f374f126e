#include "htmlviewer.h"

#include "dialogs.h"
#include "menu.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {
class ViewerPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // What the program loads itself is shown. From a local page, nothing
    // leads away inside the viewer: a link, a redirect, a meta refresh or a
    // form goes to the system browser (web and mail addresses) or nowhere.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            Dialogs::openInSystem(url);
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
            Dialogs::openInSystem(url);
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        // A link that asks for a new window: hand its address to the system browser.
        auto *probe = new ViewerPage(this);
        connect(probe, &QWebEnginePage::urlChanged, probe, [probe](const QUrl &url) {
            Dialogs::openInSystem(url);
            probe->deleteLater();
        });
        return probe;
    }

private:
    bool m_localPage = true;
};
} // namespace

HtmlViewer::HtmlViewer(QWidget *parent)
    : QWebEngineView(parent)
{
    setPage(new ViewerPage(this));
    QWebEngineSettings *s = page()->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

void HtmlViewer::loadFile(const QString &path)
{
    load(QUrl::fromLocalFile(path));
}

void HtmlViewer::bindEditMenu()
{
    const struct {
        const char *item;
        QWebEnginePage::WebAction action;
    } commands[] = {
        {"EditCopy", QWebEnginePage::Copy},           {"EditPaste", QWebEnginePage::Paste},
        {"EditSelectAll", QWebEnginePage::SelectAll}, {"EditCut", QWebEnginePage::Cut},
        {"EditClear", QWebEnginePage::Unselect},
    };
    for (const auto &c : commands) {
        const QWebEnginePage::WebAction action = c.action;
        Menu::instance().bind(this, QLatin1String(c.item), [this, action] {
            triggerPageAction(action);
            return true;
        });
    }
}
