// The application's part of the shared menu bar: its handlers, its enable
// event and the localized menu texts.
#include "app.h"

#include "menu.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

void App::_ApplicationAddMenuHandlers()
{
    // Bound with this object as owner: application-wide, and gone with it.
    Menu &m = Menu::instance();
    m.bindTable(this, {
                          {"FileZavriokno", [this] { return _FileZavriokno_Action(); }},
                      });
    m.setEnableHandler(this, [this] { Event_EnableMenuItems(); });
}

bool App::_FileZavriokno_Action()
{
    if (QWidget *front = QApplication::activeWindow())
        front->close();
    return false;
}

void App::Event_EnableMenuItems()
{
    MenuItems::AppleAbout()->setEnabled(true);
    MenuItems::FileNoveokno()->setEnabled(true);
    MenuItems::FileZavriokno()->setEnabled(true);
    MenuItems::updateversion()->setEnabled(true);
}

void App::applyMenuTexts()
{
    Menu::instance().applyLocalizedTexts();
}
