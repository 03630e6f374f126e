#pragma once
#include <QMainWindow>
#include <QString>
#include <QStringList>

// An article editor window; any number may be open, each for one article.
class ExampleWindow : public QMainWindow
{
    Q_OBJECT
public:
    ExampleWindow();

    // True while the window is being set up.
    bool startujem = true;
    // This window's number (App::oknono after it was counted up).
    int cislookna = 0;

    // Loads the article of the given folder; with no folder ("") the user
    // chooses one, and cancelling closes the window.
    void otvoritclanok(const QString &folder);

    // The language shown in the form (-2: none yet, so a switch stores nothing).
    int avar_artlang = 0;
    // The folder of the article this window edits ("" for a new article).
    QString clanokpath;

    // The window's undo history (snapshots of the article).
    QStringList ur_historia;

    void Event_EnableMenuItems();

private:
    void Event_Open();
};
