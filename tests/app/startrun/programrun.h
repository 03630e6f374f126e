#pragma once
// The program run as its executable runs it (Shell::run), driven from inside
// its event loop, and the real message boxes it shows, answered by the user.
#include "shell.h"
#include "splashwindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace ProgramRun {

// Runs the program as its executable does; drive runs inside its event loop
// once Qt is up. A run that does not end by itself is ended with status 2.
inline int runProgram(std::function<void()> drive)
{
    static std::function<void()> driver;
    static bool added = false;
    driver = std::move(drive);
    if (!added) {
        added = true;
        qAddPreRoutine([] {
            QTimer::singleShot(0, qApp, [] {
                auto *guard = new QTimer(qApp);
                guard->setSingleShot(true);
                guard->setInterval(20000);
                QObject::connect(guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
                guard->start();
                if (driver)
                    driver();
            });
        });
    }
    char arg0[] = "vorna-scribe";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    const int status = Shell::run(argc, argv);
    driver = nullptr;
    return status;
}

// The user at the real message boxes of a run: each box is left open past
// the start splash's two seconds (the first box fires the splash's timer,
// and whatever that lets go has its turn), then answered with its button.
class BoxesLeftOpen final : public QObject
{
public:
    struct Box {
        QString text;
        QString window;           // the window the box stands on
        bool outlivedSplashTimer; // still open and shown once the timer's work was done
    };

    // Watches the boxes from now on (call it inside the run: drive).
    void watch() { qApp->installEventFilter(this); }

    QList<Box> boxes;
    bool splashTimerFired = false;
    bool splashTimerAsDesigned = false; // 2000 ms, once, and running when the first box showed

    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out << b.text;
        return out;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                const QPointer<QMessageBox> shown(box);
                QTimer::singleShot(0, this, [this, shown] { leftOpen(shown); });
            }
        }
        return false;
    }

private:
    void leftOpen(const QPointer<QMessageBox> &box)
    {
        if (!box)
            return;
        Box seen{box->text(), box->parentWidget() ? box->parentWidget()->objectName() : QString(), false};
        if (zerosplash *splash = zerosplash::existing(); splash && !splashTimerFired) {
            splashTimerFired = true;
            splashTimerAsDesigned =
                splash->Timer1->interval() == 2000 && splash->Timer1->isSingleShot() && splash->Timer1->isActive();
            // The two seconds, without waiting them.
            QMetaObject::invokeMethod(splash->Timer1, "timeout");
        }
        // What closed meanwhile would be deleted now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seen.outlivedSplashTimer = box && box->isVisible();
        boxes.append(seen);
        if (box && !box->buttons().isEmpty())
            box->buttons().constFirst()->click();
    }
};

} // namespace ProgramRun
