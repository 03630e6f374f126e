// The application's part of the shared menu bar: its handlers, its enable
// event and the localized menu texts.
#include "app.h"

#include "menu.h"

#include <QAction>

void App::_ApplicationAddMenuHandlers()
{
    Menu &m = Menu::instance();
    m.bind(nullptr, QStringLiteral("FileNoveokno"), [this] { return _FileNoveokno_Action(); });
    m.bind(nullptr, QStringLiteral("FileZavriokno"), [this] { return _FileZavriokno_Action(); });
    m.bind(nullptr, QStringLiteral("AppleAbout"), [this] { return _AppleAbout_Action(); });
    m.bind(nullptr, QStringLiteral("FileOtvorClanok"), [this] { return _FileOtvorClanok_Action(); });
    m.bind(nullptr, QStringLiteral("EditujNastavenia"), [this] { return _EditujNastavenia_Action(); });
    m.bind(nullptr, QStringLiteral("SuborZoznamClankov"), [this] { return _SuborZoznamClankov_Action(); });
    m.bind(nullptr, QStringLiteral("updateversion"), [this] { return _updateversion_Action(); });
    m.setEnableHandler(nullptr, [this] { Event_EnableMenuItems(); });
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
