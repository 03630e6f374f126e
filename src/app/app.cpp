#include "app.h"

#include "filetypes.h"
#include "menu.h"
#include "splashwindows.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>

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

int App::run(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorna Scribe"));
    // Closing a message box shown during start-up must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    FileTypes::_Initialize();   // _InitFileTypes
    App app;                    // _NewAppInstance, with its menu bar
    Menu::instance();
    app.installOpenDocumentHandler();
    // Without a global menu bar the program would live on invisibly once its
    // last window closed: after the splash, closing it quits (which writes
    // the settings back).
    QObject::connect(&qapp, &QGuiApplication::lastWindowClosed, &app, [&app] {
        if (zerosplash::hasEnded())
            app.requestQuit();
    });
    app._ApplicationAddMenuHandlers();
    QMetaObject::invokeMethod(&app, &App::Event_Open, Qt::QueuedConnection);
    const int status = qapp.exec();
    app.Event_Close();
    return status;
}
