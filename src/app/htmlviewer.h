#pragma once
#include <QWebEngineView>

// The program's HTML viewer: JavaScript off, local pages may not reach
// remote addresses, and a clicked link opens in the system browser.
class HtmlViewer : public QWebEngineView
{
    Q_OBJECT
public:
    explicit HtmlViewer(QWidget *parent = nullptr);

    // Loads a local file as a page.
    void loadFile(const QString &path);

    // Serves the Edit menu's Copy, Paste, Select All, Cut and Clear with the
    // viewer's own commands while it holds the focus.
    void bindEditMenu();
};
