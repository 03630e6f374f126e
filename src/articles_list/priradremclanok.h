#pragma once
#include <QDialog>
#include <QPointer>

#include "singleinstance.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class articleslist_window;

// The pairing dialog: joins a local article to one of the user's online
// articles. Not modal; Return presses OK, Escape Close.
class priradremclanok : public QDialog, public SingleInstance<priradremclanok>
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
    static QString nebezpecne_cislo();

    void reject() override; // Escape: the one close path

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

public:
private:
    priradremclanok();
    friend class SingleInstance<priradremclanok>;
};
