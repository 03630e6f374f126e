#pragma once
// Chooses a menu item the way a user does: a mouse click on the menu's title
// in the window's own menu bar, then a click on the item in the menu that
// opens. Header only; used by the window tests.
#include "menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

namespace MenuBarClick {

// The opened menu of window's menu bar that holds the item named itemName,
// or nullptr (after a failed check) when the bar has no such item.
inline QMenu *openMenuOf(QWidget *window, const QString &itemName)
{
    const Menu::Entry *entry = Menu::instance().entry(itemName);
    if (!entry)
        return nullptr;
    QMenuBar *bar = window->findChild<QMenuBar *>(QStringLiteral("Menu"));
    if (!bar)
        return nullptr;
    QMenu *menu = bar->findChild<QMenu *>(entry->menu);
    if (!menu)
        return nullptr;
    const QRect title = bar->actionGeometry(menu->menuAction());
    if (!title.isValid())
        return nullptr;
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    if (!QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
}

// Clicks the item; returns false when the menu could not be opened or the
// item is not in it. A disabled item is clicked as well (and must do nothing).
inline bool choose(QWidget *window, const QString &itemName)
{
    QMenu *menu = openMenuOf(window, itemName);
    if (!menu)
        return false;
    QAction *action = Menu::instance().item(itemName);
    const QRect r = menu->actionGeometry(action);
    if (!r.isValid() || !menu->actions().contains(action))
        return false;
    QTest::mouseMove(menu, r.center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
    if (menu->isVisible())
        QTest::keyClick(menu, Qt::Key_Escape); // a disabled item leaves the menu open: the user closes it
    return true;
}

} // namespace MenuBarClick
