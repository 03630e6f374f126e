#pragma once
#include <QRect>

class QWidget;

// Screen geometry as the windows see it; tests may install a fixed one.
class ScreenMetrics
{
public:
    virtual ~ScreenMetrics() = default;
    // The available area of the main screen (without menu bar and panels).
    virtual QRect availableGeometry() const = 0;
    // The whole main screen.
    virtual QRect screenGeometry() const = 0;

    static ScreenMetrics &instance();
    // Installs m (owned by the caller) or, with nullptr, the real screens again.
    static void install(ScreenMetrics *m);
};
