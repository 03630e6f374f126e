// Start-up, shut-down and the application-level menu commands.
#include "app.h"

#include "ExampleWindow.h"
#include "appfolder.h"
#include "articleslist_window.h"
#include "dialogs.h"
#include "modulf_article.h"
#include "modulf_settings.h"
#include "prefsw.h"
#include "servicevalues.h"
#include "splashwindows.h"
#include "updatemodule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>

namespace {

const char *const kQuitLine = "Application will quit now.";

bool isFolder(const QString &relative)
{
    return QFileInfo(Platform::appPath(relative)).isDir();
}

// Removes the final previews kept under resources/preview/data; hidden and
// read-only items stay, and so does the folder itself.
void deleteFinalPreviews()
{
    if (!isFolder(QStringLiteral("resources")) || !isFolder(QStringLiteral("resources/settings")))
        return;
    QDir data(Platform::appPath(QStringLiteral("resources/preview/data")));
    if (!data.exists())
        return;
    const QFileInfoList items = data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot,
                                                   QDir::Name);
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QFileInfo &item = items.at(i);
        if (item.isHidden())
            continue;
        if (item.isSymLink()) {
            // The link itself goes; what it points to is never touched.
            QFile::remove(item.filePath());
            continue;
        }
        if (!item.isWritable())
            continue;
        if (item.isDir())
            ModulF::folderKiller(item.filePath(), true);
        else
            QFile::remove(item.filePath());
    }
}

// Delivers the system's open-document requests to the application object.
class OpenDocumentFilter final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FileOpen && App::exists()) {
            App::instance().Event_OpenDocument(static_cast<QFileOpenEvent *>(event)->file());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void App::installOpenDocumentHandler()
{
    qApp->installEventFilter(new OpenDocumentFilter(this));
}

void App::Event_Open()
{
    // 1. The site address first, so the vendor-domain test below sees it.
    xs_adresa = stopar();

    // 2.–3. The resources folder and its settings folder must be there.
    if (!isFolder(QStringLiteral("resources"))) {
        Dialogs::message(nullptr, QStringLiteral("Directory 'resources' missing.\n") + QLatin1String(kQuitLine));
        requestQuit();
        return;
    }
    if (!isFolder(QStringLiteral("resources/settings"))) {
        Dialogs::message(nullptr,
                         QStringLiteral("Directory 'resources/settings' missing.\n") + QLatin1String(kQuitLine));
        requestQuit();
        return;
    }

    // 4. Connection data that points anywhere but the vendor's site ends the run,
    // after the settings were read (so the quit writes back what was read).
    // The quit is asked for once this event is done, so that no message box
    // of the steps below is closed by it.
    bool foreignSite = false;
    if (QFileInfo::exists(Platform::appPath(QStringLiteral("resources/settings/appdata.db")))
        && !isVendorAddress(xs_adresa)) {
        Dialogs::beep();
        Dialogs::message(nullptr, QStringLiteral("No Vorna connection - application will quit now."));
        foreignSite = true;
    }

    // 5.–6. Defaults, then the settings and columns files.
    xs_picwidth = 400;
    xs_obmedzitrubriky = false;
    ModulF::settingsread(false);

    // 7.–9. Quick-preview template, syntax definition, custom paragraph formats.
    ModulF::read_rpreview(xs_sellang);
    nacitajsyntaxhighlight();
    citajspeciformatovania();

    // 10. Localized menu texts.
    applyMenuTexts();

    // 11. The articles root defaults to "articles" beside the application.
    if (xs_clankyroot.isEmpty())
        xs_clankyroot = Platform::appPath(QStringLiteral("articles"));

    // 12. The start splash; it leads on to the articles list.
    zerosplash *s = zerosplash::instance();
    s->show();
    s->Timer1->start();

    if (foreignSite)
        requestQuit();
}

void App::Event_Close()
{
    // Only a run that has read the settings may write them back.
    if (settingsLoaded) {
        ModulF::settingsread(true);
        ModulF::rubrikyread(true);
    }
    deleteFinalPreviews();
}

void App::Event_OpenDocument(const QString &item)
{
    auto *w = new ExampleWindow;
    w->show();
    w->otvoritclanok(item);
}

bool App::_FileNoveokno_Action()
{
    auto *w = new ExampleWindow;
    w->show();
    w->startujem = false;
    return false;
}

bool App::_FileOtvorClanok_Action()
{
    auto *w = new ExampleWindow;
    w->show();
    w->otvoritclanok(QString());
    return false;
}

bool App::_FileZavriokno_Action()
{
    if (QWidget *front = QApplication::activeWindow())
        front->close();
    return false;
}

bool App::_AppleAbout_Action()
{
    splash *about = splash::instance();
    about->show();
    about->raise();
    about->activateWindow();
    about->nacitajabout();
    return false;
}

bool App::_EditujNastavenia_Action()
{
    prefsw *prefs = prefsw::showWindow();
    prefs->setPage(1);
    return false;
}

bool App::_SuborZoznamClankov_Action()
{
    articleslist_window::showWindow();
    return false;
}

bool App::_updateversion_Action()
{
    updatemodule::update_1getsend(true);
    return false;
}
