#pragma once
#include "pageview.h"

#include <QObject>

// The page engine plugin's root object (loaded by HtmlViewer).
class ViewersPlugin final : public QObject, public PageViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VornaPageViewFactory_iid)
    Q_INTERFACES(PageViewFactory)
public:
    PageView *create(QWidget *parent, PageViewHost *host) override;
    void warmUp() override;
};
