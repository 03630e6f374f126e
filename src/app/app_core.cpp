// Start-up and shut-down of the application object. The steps that open
// windows or load what higher libraries own are the shell's (App::steps).
#include "app.h"

#include "appfolder.h"
#include "connectiondata.h"
#include "dialogs.h"
#include "modulf_settings.h"
#include "servicevalues.h"
#include "texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>

namespace {

const char *const kQuitLine = "Application will quit now.";

bool isFolder(const QString &relative)
{
    return QFileInfo(Platform::appPath(relative)).isDir();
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
    // 2.–3. The resources folder and its settings folder must be there.
    // (Without them there is no connection data file either.)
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

    // 5.–6. Defaults, then the settings and columns files. A file that
    // cannot be read is left alone at quit; the user is told which.
    xs_picwidth = 400;
    xs_obmedzitrubriky = false;
    QString error;
    if (!ModulF::settingsread(false, &error))
        Dialogs::message(nullptr, error);

    // 7.–9. Quick-preview template, syntax definition, custom paragraph formats.
    if (steps.loadTemplates)
        steps.loadTemplates();

    // 10. Localized menu texts.
    applyMenuTexts();

    // 11. The articles root defaults to "articles" beside the application.
    if (xs_clankyroot.isEmpty())
        xs_clankyroot = Platform::appPath(QStringLiteral("articles"));

    // 12. The start splash; it leads on to the articles list once the
    // connection data are checked.
    if (steps.showStartWindows)
        m_startWindow = steps.showStartWindows();

    // 1. and 4. The connection data, as soon as they are in: nothing above
    // needs them, so the splash does not wait for the key derivation.
    m_readingConnectionData = true;
    ConnectionDataReadAhead::whenRead(this, [this] { takeConnectionData(); });
}

void App::takeConnectionData()
{
    QList<UserNotice> notices;
    xs_adresa = stopar(&notices);
    // Its boxes stand on the start splash, whichever window is active then.
    showNotices(notices, m_startWindow);

    // Connection data that point anywhere but the vendor's site end the run;
    // the settings were read, so the quit writes back what was read.
    if (QFileInfo::exists(Platform::appPath(QStringLiteral("resources/settings/appdata.db")))
        && !isVendorAddress(xs_adresa)) {
        Dialogs::beep();
        Dialogs::message(m_startWindow, QStringLiteral("No Vorna connection - application will quit now."));
        requestQuit();
    }
    m_readingConnectionData = false;
    emit connectionDataChecked();
}

bool App::Event_Close()
{
    // Only a run that has read a file may write it back, each file after its
    // own read; a failed write is told, as what the run learned would be lost.
    bool ok = true;
    QString error;
    if (settingsLoaded && !ModulF::settingsread(true, &error)) {
        Dialogs::message(nullptr, error);
        ok = false;
    }
    if (columnsLoaded && !ModulF::rubrikyread(true, &error)) {
        Dialogs::message(nullptr, error);
        ok = false;
    }
    if (steps.afterClose)
        steps.afterClose();
    return ok;
}

void App::Event_OpenDocument(const QString &item)
{
    if (steps.openDocument)
        steps.openDocument(item);
}
