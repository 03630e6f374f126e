#pragma once
#include <QString>
#include <QtPlugin>
#include <QUrl>

class QWidget;

// The seam between HtmlViewer and the page engine behind it. The engine
// lives in a plugin of its own (plugins/ beside the executable) that the
// first viewer loads, so that the program starts without it. The plugin
// links Qt only: everything of the program it needs goes through the host.

// What a page view reports to the viewer that holds it.
class PageViewHost
{
public:
    // A web or mail address the user asked for: the system browser shows it.
    virtual void openInSystem(const QUrl &url) = 0;
    virtual void pageLoaded(bool ok) = 0;
    // The page could not be loaded (errorCode and errorText as the engine
    // gives them). A load cut off by a newer one or by stop() is no failure.
    virtual void pageFailed(int errorCode, const QString &errorText) = 0;
    // The page's render process ended abnormally with exitCode.
    virtual void renderEnded(int exitCode) = 0;

protected:
    ~PageViewHost() = default;
};

// One page view: JavaScript off, local pages may not reach remote
// addresses, and nothing leads away from a local page inside the view.
class PageView
{
public:
    enum class Action { Copy, Paste, SelectAll, Cut, Unselect };

    virtual ~PageView() = default;
    // The view's widget (the view itself); its parent owns it.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    virtual void trigger(Action action) = 0;
    // Pages shown from now on fetch nothing themselves (pictures, styles,
    // frames): only data: and about: addresses load.
    virtual void blockExternalResources() = 0;
};

// The plugin's root object.
class PageViewFactory
{
public:
    virtual ~PageViewFactory() = default;
    // A new view, a child widget of parent, reporting to host (which
    // outlives it).
    virtual PageView *create(QWidget *parent, PageViewHost *host) = 0;
    // Starts the page engine ahead of the first view (its profile and
    // helper process), so that the first page shows sooner.
    virtual void warmUp() = 0;
};

#define VornaPageViewFactory_iid "org.vorna.scribe.PageViewFactory/2"
Q_DECLARE_INTERFACE(PageViewFactory, VornaPageViewFactory_iid)
