#include "screenmetrics.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
class QtScreenMetrics final : public ScreenMetrics
{
public:
    QRect availableGeometry() const override
    {
        if (QScreen *s = QGuiApplication::primaryScreen())
            return s->availableGeometry();
        return QRect(0, 0, 800, 600);
    }
    QRect screenGeometry() const override
    {
        if (QScreen *s = QGuiApplication::primaryScreen())
            return s->geometry();
        return QRect(0, 0, 800, 600);
    }
};

// Whether m can be the frame of a window on a screen with area avail: no
// side negative, and together no more than a quarter of the area's width
// or height. What is reported past that is not a frame (a window manager
// that parents windows into a screen-sized container reports the window's
// place on the screen), and a window placed by it would land off the screen.
bool plausibleFrame(const QMargins &m, const QRect &avail)
{
    return m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0
           && m.left() + m.right() <= avail.width() / 4 && m.top() + m.bottom() <= avail.height() / 4;
}

// The frame the window manager puts around window: its own once it has
// been framed (known), else that of another shown window, else a usual
// title bar and border; only a plausible frame counts.
QMargins frameAround(const QWidget *window, const QRect &avail, bool *known)
{
    const ScreenMetrics &screen = ScreenMetrics::instance();
    if (window->windowFlags() & Qt::FramelessWindowHint) {
        *known = true;
        return QMargins();
    }
    QMargins m = screen.frameMargins(window);
    *known = !m.isNull() && plausibleFrame(m, avail);
    if (*known)
        return m;
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget *w : tops) {
        if (w != window && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::FramelessWindowHint)) {
            m = screen.frameMargins(w);
            if (!m.isNull() && plausibleFrame(m, avail))
                return m;
        }
    }
    return QMargins(4, 30, 4, 4);
}

class OnScreenKeeper final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(parent());
        if (watched == window && event->type() == QEvent::Show && !event->spontaneous()) {
            // Placed with a guessed frame: once the window system has framed
            // the window and shows it, placed again with the frame it has.
            if (!ScreenMetrics::placeOnScreen(window) && window->windowHandle())
                window->windowHandle()->installEventFilter(this);
        } else if (watched != window && event->type() == QEvent::Expose
                   && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [window] {
                    if (window->isVisible())
                        ScreenMetrics::placeOnScreen(window);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

ScreenMetrics *&installed()
{
    static ScreenMetrics *m = nullptr;
    return m;
}
} // namespace

QMargins ScreenMetrics::frameMargins(const QWidget *window) const
{
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

ScreenMetrics &ScreenMetrics::instance()
{
    static QtScreenMetrics real;
    return installed() ? *installed() : real;
}

void ScreenMetrics::install(ScreenMetrics *m)
{
    installed() = m;
}

QMargins ScreenMetrics::expectedFrame(const QWidget *window)
{
    bool known = false;
    return frameAround(window, instance().availableGeometry(), &known);
}

QRect ScreenMetrics::movedInto(QRect rect, const QRect &area)
{
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

void ScreenMetrics::keepOnScreen(QWidget *window)
{
    if (!window)
        return;
    window->installEventFilter(new OnScreenKeeper(window));
}

bool ScreenMetrics::placeOnScreen(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return true;
    const QRect avail = instance().availableGeometry();
    bool frameKnown = false;
    const QMargins m = frameAround(window, avail, &frameKnown);
    const QSize room(avail.width() - m.left() - m.right(), avail.height() - m.top() - m.bottom());
    // A minimum larger than the screen gives way: the whole window stays reachable.
    const QSize minimum = window->minimumSize().boundedTo(room);
    if (minimum != window->minimumSize())
        window->setMinimumSize(minimum);
    const QSize size = window->size().boundedTo(room).expandedTo(minimum);
    if (size != window->size())
        window->resize(size);
    // What is kept on the screen is the frame, title bar included: the client
    // area with the frame around it.
    QRect frame = QRect(window->geometry().topLeft(), size).marginsAdded(m);
    const bool placedByQt = qobject_cast<QDialog *>(window) && window->parentWidget();
    if (!window->testAttribute(Qt::WA_Moved) && !placedByQt)
        frame.moveCenter(avail.center());
    frame = movedInto(frame, avail);
    // The client area is placed, inside the frame. Before the window
    // manager has framed the window its frame is unknown to the window
    // system, which would put the client area where a frame position asks
    // for the frame, the title bar off the screen.
    const QRect client = frame.marginsRemoved(m);
    if (client != window->geometry() || !frameKnown)
        window->setGeometry(client);
    return frameKnown;
}
