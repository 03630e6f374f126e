#include "articleslist_window.h"

QPointer<articleslist_window> articleslist_window::s_instance;

articleslist_window::articleslist_window()
{
    setObjectName(QStringLiteral("articleslist_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vorna Scribe"));
    resize(640, 420);
}

articleslist_window *articleslist_window::instance()
{
    if (!s_instance)
        s_instance = new articleslist_window;
    return s_instance;
}

bool articleslist_window::isOpen()
{
    return !s_instance.isNull();
}

articleslist_window *articleslist_window::showWindow()
{
    articleslist_window *w = instance();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

bool articleslist_window::_SuborZoznamClankov_Action()
{
    return false;
}
