#pragma once
#include <QDialog>
#include <QPointer>

class BevelButton;
class ExampleWindow;
class QLabel;
class QLineEdit;
class QPushButton;

// The link dialog: asks for the address of a link on the selected text of
// an editor's text field. At most one exists; it does not block its opener.
class linkvars : public QDialog
{
    Q_OBJECT
public:
    // The open dialog, created and shown when there is none.
    static linkvars *showWindow();
    // The open dialog or nullptr (never creates one).
    static linkvars *existing();

    static QString cosazobrazi();

    QPointer<ExampleWindow> okno;
    QLineEdit *EditField2 = nullptr;
    QLabel *StaticText2 = nullptr, *StaticText4 = nullptr;
    QPushButton *PushButton1 = nullptr, *PushButton2 = nullptr;
    BevelButton *BevelButton1 = nullptr, *BevelButton2 = nullptr;

    void PushButton1_Action();
    void PushButton2_Action();

private:
    linkvars();
    void done(int r) override;
};
