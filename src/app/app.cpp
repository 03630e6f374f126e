#include "app.h"

#include "dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
App *g_app = nullptr;
}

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
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void App::showNotices(const QList<UserNotice> &notices)
{
    for (const UserNotice &n : notices) {
        if (n.beep)
            Dialogs::beep();
        Dialogs::message(nullptr, n.text);
    }
}
