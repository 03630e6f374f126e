#pragma once
#include "singleinstance.h"

#include <QMainWindow>

class HtmlViewer;

// The final preview window: one for all editor windows, showing one
// article page of a final preview folder. Created when a page is first
// shown, deleted when closed.
class bigpreview : public QMainWindow, public SingleInstance<bigpreview>
{
    Q_OBJECT
public:
    HtmlViewer *HTMLViewer1 = nullptr;

    // Brings the window to the front (creating it when none is open) and
    // loads page into its viewer; references resolve from the page's folder.
    static bigpreview *showPage(const QString &page);

private:
    bigpreview();
    friend class SingleInstance<bigpreview>;
};
