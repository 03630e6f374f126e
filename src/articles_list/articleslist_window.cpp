#include "articleslist_window.h"

#include "menu.h"
#include "texts.h"

#include <QMenuBar>

articleslist_window::articleslist_window()
{
    setObjectName(QStringLiteral("articleslist_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vorna Scribe"));
    resize(640, 420);
    setMenuBar(Menu::instance().createMenuBar(this));
    Event_Open();
}

void articleslist_window::Event_Open()
{
    Menu &m = Menu::instance();
    m.setItemText(QStringLiteral("InternetStiahni"), bt_stiahni());
    m.setItemText(QStringLiteral("InternetPosli"), bt_posli());
    m.setItemText(QStringLiteral("InternetSparuj"), bt_sparuj());
    m.setItemText(QStringLiteral("InternetZmaz"), bt_zmaz());
}

QString articleslist_window::bt_stiahni() { return Texts::get("articleslist_window.bt_stiahni", "Download"); }
QString articleslist_window::bt_posli() { return Texts::get("articleslist_window.bt_posli", "Send"); }
QString articleslist_window::bt_sparuj() { return Texts::get("articleslist_window.bt_sparuj", "Pair"); }
QString articleslist_window::bt_zmaz() { return Texts::get("articleslist_window.bt_zmaz", "Delete"); }

bool articleslist_window::_SuborZoznamClankov_Action()
{
    return false;
}
