#include "screenmetrics.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

// The frame the window manager puts around window: its own once shown, else
// that of another shown window, else a usual title bar and border.
QMargins frameMargins(const QWidget *window)
{
    auto of = [](const QWidget *w) {
        const QRect f = w->frameGeometry();
        const QRect g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    QMargins m = of(window);
    if (!m.isNull())
        return m;
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget *w : tops) {
        if (w != window && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::FramelessWindowHint)) {
            m = of(w);
            if (!m.isNull())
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
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent())
            ScreenMetrics::placeOnScreen(static_cast<QWidget *>(watched));
        return false;
    }
};

ScreenMetrics *&installed()
{
    static ScreenMetrics *m = nullptr;
    return m;
}
} // namespace

ScreenMetrics &ScreenMetrics::instance()
{
    static QtScreenMetrics real;
    return installed() ? *installed() : real;
}

void ScreenMetrics::install(ScreenMetrics *m)
{
    installed() = m;
}

void ScreenMetrics::keepOnScreen(QWidget *window)
{
    if (!window)
        return;
    window->installEventFilter(new OnScreenKeeper(window));
}

void ScreenMetrics::placeOnScreen(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return;
    const QRect avail = instance().availableGeometry();
    const QMargins m = frameMargins(window);
    const QSize room(avail.width() - m.left() - m.right(), avail.height() - m.top() - m.bottom());
    // A minimum larger than the screen gives way: the whole window stays reachable.
    const QSize minimum = window->minimumSize().boundedTo(room);
    if (minimum != window->minimumSize())
        window->setMinimumSize(minimum);
    const QSize size = window->size().boundedTo(room).expandedTo(minimum);
    if (size != window->size())
        window->resize(size);
    // pos() is where the frame begins.
    QRect frame(window->pos(), size.grownBy(m));
    const bool placedByQt = qobject_cast<QDialog *>(window) && window->parentWidget();
    if (!window->testAttribute(Qt::WA_Moved) && !placedByQt)
        frame.moveCenter(avail.center());
    if (frame.right() > avail.right())
        frame.moveRight(avail.right());
    if (frame.bottom() > avail.bottom())
        frame.moveBottom(avail.bottom());
    if (frame.left() < avail.left())
        frame.moveLeft(avail.left());
    if (frame.top() < avail.top())
        frame.moveTop(avail.top());
    if (frame.topLeft() != window->pos())
        window->move(frame.topLeft());
}
