#pragma once
#include <QDialog>

#include "singleinstance.h"
#include <QTimer>
#include <QWidget>

class HtmlViewer;
class QPushButton;

// The start splash: shows the program's picture for two seconds (or until
// clicked), then the articles list and, when the setup is incomplete, the
// first-run preferences. It stays on screen until the list is shown; Quit
// and closing it end the run.
class zerosplash : public QDialog, public SingleInstance<zerosplash>
{
    Q_OBJECT
public:
    QTimer *Timer1 = nullptr;

    void Timer1_Action();
    void ukazclanky();

    // Whether the start splash has led on to the articles list in this run.
    static bool hasEnded() { return s_ended; }

    // Whether the user's setup is incomplete (the first-run test).
    static bool setupIncomplete();

    // Escape and the dialog's own rejection lead on like a click.
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The close box and the window manager's close end the run.
    void closeEvent(QCloseEvent *event) override;

private:
    zerosplash();
    // The articles list and, on a first run, the preferences, once the
    // start-up has checked the connection data; until then the splash stays.
    void leadOn();
    bool m_done = false;    // the user or the timer has ended the splash
    bool m_leaving = false; // the splash closes itself: the list is shown, or the run ends
    bool m_readQueued = false;
    static inline bool s_ended = false;
    friend class SingleInstance<zerosplash>;
};

// The About window: the program's picture over the about page.
class splash : public QWidget, public SingleInstance<splash>
{
    Q_OBJECT
public:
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
    friend class SingleInstance<splash>;
};
