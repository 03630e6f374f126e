#include "prefsw.h"

#include "apptexts.h"
#include "menu.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

prefsw::prefsw()
{
    setObjectName(QStringLiteral("prefsw"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(AppTexts::tm_editujnastavenia());

    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    for (int i = 0; i < 3; ++i) {
        auto *page = new QWidget(PagePanel1);
        page->setObjectName(QStringLiteral("page%1").arg(i));
        PagePanel1->addWidget(page);
    }
    budis = new QPushButton(QStringLiteral("OK"), this);
    budis->setObjectName(QStringLiteral("budis"));
    budis->setDefault(true);
    zavriet = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    zavriet->setObjectName(QStringLiteral("zavriet"));
    connect(zavriet, &QPushButton::clicked, this, &QWidget::close);
    connect(PagePanel1, &QStackedWidget::currentChanged, this, [this] { PagePanel1_Change(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(zavriet);
    buttons->addWidget(budis);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PagePanel1);
    layout->addLayout(buttons);
    resize(480, 360);
    // No menu bar here, but the menu's shortcuts (Quit, Close Window) work.
    Menu::instance().carryCommands(this);
    PagePanel1_Change();
}

prefsw::~prefsw() = default;

void prefsw::setPage(int page)
{
    PagePanel1->setCurrentIndex(page);
    PagePanel1_Change();
}

void prefsw::PagePanel1_Change()
{
    // The first-run page has no OK button: the user first fetches the connection data.
    budis->setVisible(PagePanel1->currentIndex() != 0);
}

void prefsw::closeEvent(QCloseEvent *event)
{
    // Every way of closing ends here.
    QDialog::closeEvent(event);
}
