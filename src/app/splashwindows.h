#pragma once
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class HtmlViewer;
class QPushButton;

// The start splash: shows the program's picture for two seconds (or until
// clicked), then the articles list and, when the setup is incomplete, the
// first-run preferences.
class zerosplash : public QDialog
{
    Q_OBJECT
public:
    static zerosplash *instance();
    static bool isOpen();

    QTimer *Timer1 = nullptr;

    void Timer1_Action();
    void ukazclanky();

    // Whether the user's setup is incomplete (the first-run test).
    static bool setupIncomplete();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    zerosplash();
    bool m_done = false;
    static QPointer<zerosplash> s_instance;
};

// The About window: the program's picture over the about page.
class splash : public QWidget
{
    Q_OBJECT
public:
    static splash *instance();
    static bool isOpen();

    HtmlViewer *HTMLViewer1 = nullptr;
    QPushButton *PushButton1 = nullptr;

    void nacitajabout();
    // How many times the page was loaded (for tests).
    int pagesLoaded = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    splash();
    static QPointer<splash> s_instance;
};
