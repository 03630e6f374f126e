#include "shell.h"

#include "app.h"
#include "appfolder.h"
#include "articleeditors.h"
#include "articlerowssource.h"
#include "articleslist_window.h"
#include "connectiondata.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "filetypes.h"
#include "menu.h"
#include "modulf.h"
#include "modulf_article.h"
#include "pictures.h"
#include "prefsw.h"
#include "splashwindows.h"
#include "stiahniclanok.h"
#include "updatemodule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStackedWidget>
#include <QTreeView>

namespace {
bool isFolder(const QString &relative)
{
    return QFileInfo(Platform::appPath(relative)).isDir();
}

// A window a command opens comes to the front and takes the focus.
void showInFront(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

// The editor's links to other articles come from the articles list while it is open.
class Shell::ListRows : public ArticleRowsSource
{
public:
    void reach() override { articleslist_window::showWindow(); }
    int rowCount() const override
    {
        articleslist_window *list = articleslist_window::existing();
        return list ? list->rowCount() : 0;
    }
    Row row(int i) const override
    {
        Row r;
        if (articleslist_window *list = articleslist_window::existing()) {
            const ArticlesList::ArticleRow &a = list->row(i);
            r.folder = QFileInfo(a.folder).fileName();
            r.title = a.name;
            r.onlineNumber = a.onlineNumber();
        }
        return r;
    }
};

// The transfer window deletes no article folder that an editor has open.
class Shell::Editors : public ArticleEditors
{
public:
    bool hasOpen(const QString &folder) override { return !editorsOf(folder).isEmpty(); }
    bool closeEditors(QString *folder) override
    {
        // A save asked for at the close may give the folder its cleaned name.
        QString current = *folder;
        const QMetaObject::Connection moved =
            QObject::connect(&ExampleWindow::events(), &EditorEvents::articleFolderMoved,
                             [&current](const QString &from, const QString &to) {
                                 if (QFileInfo(from).absoluteFilePath() == QFileInfo(current).absoluteFilePath())
                                     current = QFileInfo(to).absoluteFilePath();
                             });
        bool closed = true;
        for (const QPointer<ExampleWindow> &editor : editorsOf(*folder)) {
            if (editor && !editor->close())
                closed = false;
        }
        QObject::disconnect(moved);
        *folder = current;
        return closed && editorsOf(current).isEmpty();
    }

private:
    static QList<QPointer<ExampleWindow>> editorsOf(const QString &folder)
    {
        QList<QPointer<ExampleWindow>> found;
        const QFileInfo fi(folder);
        const QString path = fi.absoluteFilePath();
        const QString canonical = fi.canonicalFilePath();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *editor = qobject_cast<ExampleWindow *>(w);
            if (!editor || !editor->isVisible() || editor->clanokpath.isEmpty())
                continue;
            const QFileInfo other(editor->clanokpath);
            if (other.absoluteFilePath() == path || (!canonical.isEmpty() && other.canonicalFilePath() == canonical))
                found.append(editor);
        }
        return found;
    }
};

Shell::Shell(App &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("Shell"));
    app.steps.loadTemplates = [this] {
        ModulF::read_rpreview(m_app.xs_sellang);
        nacitajsyntaxhighlight();
        citajspeciformatovania();
    };
    app.steps.showStartWindows = []() -> QWidget * {
        zerosplash *s = zerosplash::instance();
        s->show();
        s->Timer1->start();
        return s;
    };
    app.steps.openDocument = [](const QString &item) {
        auto *w = new ExampleWindow;
        showInFront(w);
        w->otvoritclanok(item);
    };
    app.steps.preferencesOpen = [] { return prefsw::existing() != nullptr; };
    app.steps.afterClose = [] { deleteFinalPreviews(); };
    wireWindows();

    // Application-wide: this object is no widget; the bindings end with it.
    Menu::instance().bindTable(this, {
                                         {"FileNoveokno", [this] { return _FileNoveokno_Action(); }},
                                         {"AppleAbout", [this] { return _AppleAbout_Action(); }},
                                         {"FileOtvorClanok", [this] { return _FileOtvorClanok_Action(); }},
                                         {"EditujNastavenia", [this] { return _EditujNastavenia_Action(); }},
                                         {"SuborZoznamClankov", [this] { return _SuborZoznamClankov_Action(); }},
                                         {"updateversion", [this] { return _updateversion_Action(); }},
                                     });
}

Shell::~Shell()
{
    if (ArticleRowsSource::current() == m_rows.get())
        ArticleRowsSource::setCurrent(nullptr);
    ExampleWindow::lastWindowHook() = nullptr;
    stiahniclanok::setArticleEditors(nullptr);
    m_app.steps = App::Steps();
}

void Shell::wireWindows()
{
    // Closing the last editor brings the articles list back.
    ExampleWindow::lastWindowHook() = [] { articleslist_window::showWindow(); };
    m_rows = std::make_unique<ListRows>();
    ArticleRowsSource::setCurrent(m_rows.get());
    m_editors = std::make_unique<Editors>();
    stiahniclanok::setArticleEditors(m_editors.get());
    // The preferences ask the list to reload when they close or have new connection data.
    connect(&prefsw::events(), &PrefsEvents::reloadListRequested, this, [] {
        articleslist_window *list = articleslist_window::instance();
        list->getclanky();
        list->refreshSiteSettings();
    });
    connect(&prefsw::events(), &PrefsEvents::languagesRequested, this,
            [] { articleslist_window::instance()->getweblangs(); });
    // A save renamed an article folder: an open list shows it under its new
    // name, still selected when it was.
    connect(&ExampleWindow::events(), &EditorEvents::articleFolderMoved, this,
            [](const QString &from, const QString &to) {
                articleslist_window *list = articleslist_window::existing();
                if (!list)
                    return;
                const bool selected = list->selectedArticle().folder == QFileInfo(from).absoluteFilePath();
                list->followMovedFolder(from, to);
                const int r = list->rowOfFolder(to);
                if (selected && r >= 0 && list->PagePanel1->currentIndex() == 0)
                    list->clankylist->setCurrentIndex(list->clankylist->model()->index(r, 0));
            });
}

int Shell::run(int argc, char *argv[])
{
    // The connection data's plugin and key derivation take a while, and the
    // start splash needs neither: their read is readied here (a look at
    // whether the file is there) and goes on a worker thread once the splash
    // is on screen; the start-up takes the result when it is in.
    ConnectionDataReadAhead::start();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorna Scribe"));
    // Closing a message box shown during start-up must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    FileTypes::_Initialize(); // _InitFileTypes
    App app;                  // _NewAppInstance, with its menu bar
    Menu::instance();
    app.installOpenDocumentHandler();
    // Without a global menu bar the program would live on invisibly once its
    // last window closed: after the splash, closing it quits (which writes
    // the settings back).
    QObject::connect(&qapp, &QGuiApplication::lastWindowClosed, &app, [&app] {
        if (zerosplash::hasEnded())
            app.requestQuit();
    });
    app._ApplicationAddMenuHandlers();
    Shell shell(app);
    // The splash picture, decoded while the connection data may still be read.
    Pictures::softsplash();
    QMetaObject::invokeMethod(&app, &App::Event_Open, Qt::QueuedConnection);
    const int status = qapp.exec();
    app.Event_Close();
    return status;
}

void Shell::nacitajsyntaxhighlight()
{
    QString error;
    if (!ModulF::loadSyntaxDefinition(&error))
        Dialogs::message(nullptr, error);
}

void Shell::citajspeciformatovania()
{
    bool ok = false;
    QString error;
    const QStringList names = ModulF::readCustomParagraphFormats(&ok, &error);
    if (!error.isEmpty()) {
        Dialogs::beep();
        Dialogs::message(nullptr, error);
    }
    if (ok)
        m_app.vornapformaty = names;
    ModulF::setVornapformaty(m_app.vornapformaty);
}

bool Shell::_FileNoveokno_Action()
{
    auto *w = new ExampleWindow;
    w->startujem = false;
    showInFront(w);
    return false;
}

bool Shell::_FileOtvorClanok_Action()
{
    auto *w = new ExampleWindow;
    showInFront(w);
    w->otvoritclanok(QString());
    return false;
}

bool Shell::_AppleAbout_Action()
{
    splash *about = splash::showWindow();
    about->nacitajabout();
    return false;
}

bool Shell::_EditujNastavenia_Action()
{
    prefsw *prefs = prefsw::showWindow();
    prefs->setPage(1);
    return false;
}

bool Shell::_SuborZoznamClankov_Action()
{
    articleslist_window::showWindow();
    return false;
}

bool Shell::_updateversion_Action()
{
    updatemodule::update_1getsend(true);
    return false;
}

void Shell::deleteFinalPreviews()
{
    if (!isFolder(QStringLiteral("resources")) || !isFolder(QStringLiteral("resources/settings")))
        return;
    QDir data(Platform::appPath(QStringLiteral("resources/preview/data")));
    if (!data.exists())
        return;
    const QFileInfoList items =
        data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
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
