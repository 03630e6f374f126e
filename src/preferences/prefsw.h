#pragma once
#include <QDialog>
#include <QPointer>

class QPushButton;
class QStackedWidget;

// The single preferences window: account, articles folder, display and network settings.
class prefsw : public QDialog
{
    Q_OBJECT
public:
    static prefsw *instance();
    static bool isOpen();
    static prefsw *showWindow();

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
    static QPointer<prefsw> s_instance;
};
