#pragma once
#include <QDialog>

#include "singleinstance.h"

class QPushButton;
class QStackedWidget;

// The single preferences window: account, articles folder, display and network settings.
class prefsw : public QDialog, public SingleInstance<prefsw>
{
    Q_OBJECT
public:
    // Pages: 0 site name and connection data (first run), 1 account, 2 more settings.
    QStackedWidget *PagePanel1 = nullptr;
    QPushButton *budis = nullptr;
    QPushButton *zavriet = nullptr;

    void setPage(int page);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    prefsw();
    ~prefsw() override;
    void PagePanel1_Change();
    friend class SingleInstance<prefsw>;
};
