#include "htmlviewer.h"

#include "dialogs.h"
#include "menu.h"
#include "programplugins.h"
#include "texts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QVBoxLayout>

// Qt GUI's setter of the context that every OpenGL context of the run
// shares (exported, though not in its public headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

const char *const kPlugin = "vorna_viewers";

// The page engine draws through a context shared with Qt's own. A program
// that links the engine gets it made before the application object; ours
// loads the engine later, so it is made here, once, before the engine loads.
void prepareSharedContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

PageViewFactory *factory(QString *error)
{
    static bool prepared = false;
    if (!prepared) {
        prepareSharedContext();
        prepared = true;
    }
    return ProgramPlugins::get<PageViewFactory>(kPlugin, error);
}

} // namespace

HtmlViewer::HtmlViewer(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QString error;
    if (PageViewFactory *f = factory(&error)) {
        m_view = f->create(this, this);
        layout->addWidget(m_view->widget());
        setFocusProxy(m_view->widget());
        return;
    }
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("missingEngine"));
    m_missing->setTextFormat(Qt::PlainText);
    m_missing->setWordWrap(true);
    m_missing->setAlignment(Qt::AlignCenter);
    m_missing->setText(Texts::get("HtmlViewer.missing", "Pages cannot be shown: the page viewer is missing.") + '\n'
                       + error);
    layout->addWidget(m_missing);
}

HtmlViewer::~HtmlViewer()
{
    // The view goes first, while this host can still hear from it.
    if (m_view)
        delete m_view->widget();
    m_view = nullptr;
}

void HtmlViewer::loadFile(const QString &path)
{
    load(QUrl::fromLocalFile(path));
}

void HtmlViewer::load(const QUrl &url)
{
    if (m_view)
        m_view->load(url);
}

void HtmlViewer::setHtml(const QString &html, const QUrl &baseUrl)
{
    if (m_view)
        m_view->setHtml(html, baseUrl);
}

void HtmlViewer::stop()
{
    if (m_view)
        m_view->stop();
}

QUrl HtmlViewer::url() const
{
    return m_view ? m_view->url() : QUrl();
}

void HtmlViewer::blockExternalResources()
{
    if (m_view)
        m_view->blockExternalResources();
}

void HtmlViewer::bindEditMenu()
{
    const struct {
        const char *item;
        PageView::Action action;
    } commands[] = {
        {"EditCopy", PageView::Action::Copy},           {"EditPaste", PageView::Action::Paste},
        {"EditSelectAll", PageView::Action::SelectAll}, {"EditCut", PageView::Action::Cut},
        {"EditClear", PageView::Action::Unselect},
    };
    for (const auto &c : commands) {
        const PageView::Action action = c.action;
        Menu::instance().bind(this, QLatin1String(c.item), [this, action] {
            if (m_view)
                m_view->trigger(action);
            return true;
        });
    }
}

void HtmlViewer::warmUp()
{
    if (PageViewFactory *f = factory(nullptr))
        f->warmUp();
}

void HtmlViewer::openInSystem(const QUrl &url)
{
    Dialogs::openInSystem(url);
}

void HtmlViewer::pageLoaded(bool ok)
{
    emit loadFinished(ok);
}

void HtmlViewer::pageFailed(int errorCode, const QString &errorText)
{
    emit loadFailed(errorCode, errorText);
}

void HtmlViewer::renderEnded(int exitCode)
{
    emit renderProcessEnded(exitCode);
}
