#pragma once

#include "ExampleWindow.h"

#include <QList>
#include <QPointer>

// Closes and deletes the editors a test opened, their changes dropped
// unasked, and forgets them.
inline void closeEditors(QList<QPointer<ExampleWindow>> &windows)
{
    for (const QPointer<ExampleWindow> &w : std::as_const(windows))
        if (w) {
            w->p_zmenene = false;
            w->close();
            delete w.data();
        }
    windows.clear();
}
