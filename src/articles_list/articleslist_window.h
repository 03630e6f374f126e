#pragma once
#include <QMainWindow>
#include <QPointer>

// The single articles list window: the local articles with their online state.
class articleslist_window : public QMainWindow
{
    Q_OBJECT
public:
    // The open window, created on first use.
    static articleslist_window *instance();
    static bool isOpen();
    // Creates the window when needed and brings it to the front.
    static articleslist_window *showWindow();

    bool _SuborZoznamClankov_Action();

    static QString bt_stiahni();
    static QString bt_posli();
    static QString bt_sparuj();
    static QString bt_zmaz();

private:
    articleslist_window();
    void Event_Open();
    static QPointer<articleslist_window> s_instance;
};
