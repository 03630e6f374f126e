#pragma once
#include <QMargins>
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
    // The frame the window system reports around window (title bar and
    // borders); null before it has framed the window. What some window
    // managers report is no frame at all (a screen-sized parent, say):
    // placeOnScreen() takes only a frame that is plausibly one.
    virtual QMargins frameMargins(const QWidget *window) const;

    static ScreenMetrics &instance();
    // Installs m (owned by the caller) or, with nullptr, the real screens again.
    static void install(ScreenMetrics *m);

    // The frame window will have once the window system has framed it: its
    // own when it has one, else that of another window, else a usual one.
    static QMargins expectedFrame(const QWidget *window);

    // rect moved (not resized) so that as much of it as fits lies in area,
    // its top left corner first.
    static QRect movedInto(QRect rect, const QRect &area);

    // Keeps window within the available area whenever it shows (one call,
    // when the window is built): see placeOnScreen().
    static void keepOnScreen(QWidget *window);
    // Places window, with its frame, within the available area now: a window
    // larger than the area shrinks to it (not below its minimum size), one
    // never placed is centred, one that sticks out moves in. Returns whether
    // the window's own frame was known (else a usual one was assumed).
    static bool placeOnScreen(QWidget *window);
};
