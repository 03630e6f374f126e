#pragma once
#include <QPointer>
#include <QWidget>

#include "singleinstance.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class articleslist_window;

// The pairing dialog: joins a local article to one of the user's online articles.
class priradremclanok : public QWidget, public SingleInstance<priradremclanok>
{
    Q_OBJECT
public:
    // The article folder to pair ("" none) and the list whose row OK rewrites.
    QString sidloclanku;
    QPointer<articleslist_window> matka;

    QTreeWidget *ListBox1 = nullptr;
    QLineEdit *EditField1 = nullptr;
    QPlainTextEdit *EditField2 = nullptr;
    QPushButton *PushButton1 = nullptr; // OK
    QPushButton *PushButton2 = nullptr; // Close

    void ListBox1_Change();
    void PushButton1_Action();

    static QString sparovat_clanok();

private:
    priradremclanok();
    friend class SingleInstance<priradremclanok>;
};
