#pragma once
#include <QDialog>
#include <QPointer>

class BevelButton;
class ExampleWindow;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The lead-text dialog: edits the lead of the language an editor shows.
// At most one exists; it does not block its opener.
class utextwin : public QDialog
{
    Q_OBJECT
public:
    static utextwin *showWindow();
    static utextwin *existing();

    static QString zostava_znakov();
    static QString uvodny_text_clanku_w();
    static constexpr int maxChars = 300;

    QPointer<ExampleWindow> matka;
    QPlainTextEdit *EditField1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QPushButton *PushButton1 = nullptr, *PushButton2 = nullptr;
    BevelButton *BevelButton1 = nullptr;

    void EditField1_TextChange();
    void PushButton1_Action();
    void BevelButton1_Action();

private:
    utextwin();
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool m_limiting = false;
    QString m_lastText;
};
