#include "app.h"

#include "dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace {
App *g_app = nullptr;

bool anyWindowShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow *w) {
        return w->isVisible() && w->type() != Qt::Popup && w->type() != Qt::ToolTip;
    });
}
} // namespace

App::App(QObject *parent)
    : QObject(parent)
{
    g_app = this;
}

App::~App()
{
    // The menu outlives the application object: its handlers, bound with
    // this object as owner, go with it (see _ApplicationAddMenuHandlers).
    if (g_app == this)
        g_app = nullptr;
}

App &App::instance()
{
    Q_ASSERT(g_app);
    return *g_app;
}

bool App::exists()
{
    return g_app != nullptr;
}

void App::requestQuit()
{
    m_quitRequested = true;
    // Queued: a quit asked before the event loop runs would otherwise be lost.
    QMetaObject::invokeMethod(
        qApp,
        [self = QPointer<App>(this)] {
            QCoreApplication::quit();
            // Quitting closes every window first. One that stays (its user
            // chose Cancel at "Save changes?") keeps the run going, and the
            // program no longer counts as quitting.
            if (self && QThread::currentThread()->loopLevel() > 0 && anyWindowShown())
                self->m_quitRequested = false;
        },
        Qt::QueuedConnection);
}

void App::showNotices(const QList<UserNotice> &notices, QWidget *parent)
{
    for (const UserNotice &n : notices) {
        if (n.beep)
            Dialogs::beep();
        Dialogs::message(parent, n.text);
    }
}
