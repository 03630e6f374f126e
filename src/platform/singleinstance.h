#pragma once
#include <QPointer>

#include "screenmetrics.h"

// Static access to a window of which at most one exists: created on first
// use, gone once closed (the window deletes itself on close). A window class
// W derives from SingleInstance<W> and befriends it if its constructor is private.
//
// The window skeleton every window follows:
//  - the constructor builds the controls, each with its objectName, and never
//    shows the window; WA_DeleteOnClose;
//  - showWindow() creates the window when needed and brings it to the front;
//    existing() answers the open window or nullptr and never creates one (code
//    that only updates an open window uses it);
//  - every way of closing (button, Escape, close box, Close Window, Quit)
//    ends in the window's closeEvent, the one place that decides and tidies up;
//  - menu handlers come from one table: Menu::bindTable(this, {...}).
template <class W>
class SingleInstance
{
public:
    static W *instance()
    {
        if (!slot()) {
            slot() = new W;
            ScreenMetrics::keepOnScreen(slot());
        }
        return slot();
    }
    // The open window, or nullptr; never creates one.
    static W *existing() { return slot().data(); }
    static bool isOpen() { return !slot().isNull(); }
    // Creates the window when needed and brings it to the front.
    static W *showWindow()
    {
        W *w = instance();
        w->show();
        w->raise();
        w->activateWindow();
        return w;
    }

private:
    static QPointer<W> &slot()
    {
        static QPointer<W> p;
        return p;
    }
};
