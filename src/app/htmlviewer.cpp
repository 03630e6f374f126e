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
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            Dialogs::openInSystem(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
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
        {"EditCopy", QWebEnginePage::Copy},         {"EditPaste", QWebEnginePage::Paste},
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
