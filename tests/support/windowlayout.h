#pragma once
// Checks of a window as a user sees it: every text shown whole, the window
// within the screen. Header only; used by the window tests.
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace WindowLayout {

// The labels of window (those shown) whose text needs more room than they
// have: a wrapped label more height than it has at its width, any other more
// width or height than its own. Each as "name: needs WxH, has WxH".
inline QStringList clippedLabels(QWidget *window)
{
    QStringList out;
    const auto labels = window->findChildren<QLabel *>();
    for (QLabel *l : labels) {
        if (!l->isVisibleTo(window) || l->text().isEmpty())
            continue;
        const QRect inside = l->contentsRect();
        QSize need = l->sizeHint();
        QSize has = l->size();
        bool clipped = false;
        if (l->wordWrap()) {
            const int h = l->heightForWidth(l->width());
            need = QSize(l->width(), h);
            clipped = h > l->height();
        } else {
            // What the text itself needs (the hint may add an indent).
            const QSize text = l->fontMetrics().size(0, l->text());
            const QMargins m = l->contentsMargins();
            need = text.grownBy(m);
            clipped = text.width() > inside.width() || text.height() > inside.height();
        }
        if (clipped)
            out << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                       .arg(l->objectName(), l->text().left(40))
                       .arg(need.width())
                       .arg(need.height())
                       .arg(has.width())
                       .arg(has.height());
    }
    return out;
}

// The screen area windows may take, as Qt reports it.
inline QRect availableGeometry()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// "" when the window with its frame (title bar included) lies within the
// area, else what sticks out.
inline QString outsideArea(QWidget *window, const QRect &avail)
{
    const QRect frame = window->frameGeometry();
    if (avail.contains(frame))
        return QString();
    return QStringLiteral("%1 at %2,%3 %4x%5 outside %6,%7 %8x%9")
        .arg(window->objectName())
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(avail.x())
        .arg(avail.y())
        .arg(avail.width())
        .arg(avail.height());
}

// "" when the window with its frame lies within the available screen area,
// else what sticks out.
inline QString outsideScreen(QWidget *window)
{
    return outsideArea(window, availableGeometry());
}

// The widgets shown in window that lie partly on a progress bar shown there,
// each as "widget on bar": a widget that repaints itself repaints that strip
// of the bar too, and the bar takes the strip for a paint of the whole, so
// its text stays as it was.
inline QStringList onProgressBars(QWidget *window)
{
    QStringList out;
    const auto bars = window->findChildren<QProgressBar *>();
    const auto widgets = window->findChildren<QWidget *>();
    for (QProgressBar *bar : bars) {
        if (!bar->isVisibleTo(window))
            continue;
        const QRect barRect(bar->mapTo(window, QPoint(0, 0)), bar->size());
        for (QWidget *w : widgets) {
            if (w == bar || !w->isVisibleTo(window) || w->isAncestorOf(bar) || bar->isAncestorOf(w))
                continue;
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            if (r.intersects(barRect) && !r.contains(barRect))
                out << QStringLiteral("%1 on %2").arg(w->objectName(), bar->objectName());
        }
    }
    return out;
}

} // namespace WindowLayout
