#pragma once
#include "pageview.h"

#include <QWebEngineView>

// The page engine's view: a QWebEngineView with the program's rules (see
// PageView), reporting to its host.
class WebPageView final : public QWebEngineView, public PageView
{
    Q_OBJECT
public:
    WebPageView(QWidget *parent, PageViewHost *host);

    QWidget *widget() override { return this; }
    void load(const QUrl &url) override;
    void setHtml(const QString &html, const QUrl &baseUrl) override;
    void stop() override;
    QUrl url() const override;
    void trigger(Action action) override;
    void blockExternalResources() override;

private:
    PageViewHost *m_host;
};
