#pragma once
#include <QPointer>

// Static access to a window of which at most one exists: created on first
// use, gone once closed (the window deletes itself on close). A window class
// W derives from SingleInstance<W> and befriends it if its constructor is private.
template <class W>
class SingleInstance
{
public:
    static W *instance()
    {
        if (!slot())
            slot() = new W;
        return slot();
    }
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
