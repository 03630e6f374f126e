#pragma once
#include "pageview.h"

#include <QUrl>
#include <QWidget>

class QLabel;

// The program's HTML viewer: JavaScript off, local pages may not reach
// remote addresses, and a clicked link opens in the system browser. The
// page engine behind it is a plugin that the first viewer loads (see
// pageview.h); without it the viewer says so in its place and shows no page.
class HtmlViewer : public QWidget, private PageViewHost
{
    Q_OBJECT
public:
    explicit HtmlViewer(QWidget *parent = nullptr);
    ~HtmlViewer() override;

    // Loads a local file as a page.
    void loadFile(const QString &path);
    void load(const QUrl &url);
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl());
    void stop();
    // The page's address ("" without the page engine).
    QUrl url() const;

    // Pages shown from now on fetch nothing themselves (pictures, styles,
    // frames): only data: and about: addresses load.
    void blockExternalResources();

    // Serves the Edit menu's Copy, Paste, Select All, Cut and Clear with the
    // viewer's own commands while it holds the focus.
    void bindEditMenu();

    // Whether pages can be shown: the page engine plugin is there.
    bool hasEngine() const { return m_view != nullptr; }

    // Loads the page engine and starts it ahead of the first page, unless
    // that was done already (a missing plugin is told by the first viewer).
    static void warmUp();

signals:
    void loadFinished(bool ok);
    // A page could not be loaded; not sent for a load that a newer one or
    // stop() cut off.
    void loadFailed(int errorCode, const QString &errorText);
    // The page's render process ended abnormally.
    void renderProcessEnded(int exitCode);

private:
    void openInSystem(const QUrl &url) override;
    void pageLoaded(bool ok) override;
    void pageFailed(int errorCode, const QString &errorText) override;
    void renderEnded(int exitCode) override;

    PageView *m_view = nullptr;
    QLabel *m_missing = nullptr;
};
