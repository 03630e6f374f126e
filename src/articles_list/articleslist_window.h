#pragma once
#include <QMainWindow>

#include "singleinstance.h"

// The single articles list window: the local articles with their online state.
class articleslist_window : public QMainWindow, public SingleInstance<articleslist_window>
{
    Q_OBJECT
public:
    bool _SuborZoznamClankov_Action();

    static QString bt_stiahni();
    static QString bt_posli();
    static QString bt_sparuj();
    static QString bt_zmaz();

private:
    articleslist_window();
    void Event_Open();
    friend class SingleInstance<articleslist_window>;
};
