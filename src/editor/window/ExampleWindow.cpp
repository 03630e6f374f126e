#include "ExampleWindow.h"

#include "app.h"
#include "dialogs.h"
#include "menu.h"
#include "apptexts.h"

#include <QTimer>

ExampleWindow::ExampleWindow()
{
    setObjectName(QStringLiteral("ExampleWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMenuBar(Menu::instance().createMenuBar(this));
    Menu::instance().setEnableHandler(this, [this] { Event_EnableMenuItems(); });
    Event_Open();
}

void ExampleWindow::Event_Open()
{
    startujem = true;
    App &app = App::instance();
    ++app.oknono;
    cislookna = app.oknono;
    setWindowTitle(AppTexts::tm_novy_clanok() + QStringLiteral(" %1").arg(cislookna));
    const int w = app.xs_defwinwidth > 0 ? app.xs_defwinwidth : 800;
    const int h = app.xs_defwinheight > 0 ? app.xs_defwinheight : 600;
    resize(w, h);
    if (app.xs_defwinleft > 0 || app.xs_defwintop > 0)
        move(app.xs_defwinleft, app.xs_defwintop);
}

void ExampleWindow::Event_EnableMenuItems()
{
    for (QAction *a : {MenuItems::AppleAbout(), MenuItems::ViewRychlyNahlad(), MenuItems::NahladVyslednyNahlad(),
                       MenuItems::FontBold(), MenuItems::FontItalic(), MenuItems::FontFarba(), MenuItems::FontLinka()})
        a->setEnabled(true);
    MenuItems::EditUndo()->setEnabled(ur_historia.size() > 1);
}

void ExampleWindow::otvoritclanok(const QString &folder)
{
    QString chosen = folder;
    if (chosen.isEmpty()) {
        chosen = Dialogs::chooseFolder(this, AppTexts::tm_otvor_clanok(),
                                       App::instance().xs_clankyroot);
        if (chosen.isEmpty()) {
            // Deferred: the caller may still hold the window.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
    }
    setWindowFilePath(chosen);
    startujem = false;
}
