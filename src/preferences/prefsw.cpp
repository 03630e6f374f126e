#include "prefsw.h"

#include "app.h"
#include "texts.h"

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
    setWindowTitle(Texts::get("App.tm_editujnastavenia", "Preferences ..."));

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
    zavriet = new QPushButton(Texts::get("App.c_butt_zatvorit", "Close"), this);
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

    // Open event: the window is now open.
    if (App::exists())
        App::instance().prefsoknootvorene = true;
    PagePanel1_Change();
}

prefsw::~prefsw()
{
    if (App::exists())
        App::instance().prefsoknootvorene = false;
}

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
    if (App::exists())
        App::instance().prefsoknootvorene = false;
    QDialog::closeEvent(event);
}
