#include "dialogs.h"
#include "screenmetrics.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>
#include <algorithm>
#include <tuple>
#include <utility>

namespace Dialogs {

namespace {
Responder *&responder()
{
    static Responder *r = nullptr;
    return r;
}

// The boxes open now, and what waits for them to close.
int g_boxesOpen = 0;
QList<std::pair<QPointer<QObject>, std::function<void()>>> &waiting()
{
    static QList<std::pair<QPointer<QObject>, std::function<void()>>> w;
    return w;
}

void runWaiting()
{
    if (g_boxesOpen > 0)
        return; // another box opened meanwhile: they wait for that one too
    const auto ready = std::exchange(waiting(), {});
    for (const auto &[context, f] : ready)
        if (context)
            f();
}

// Counts a box as open for as long as it exists: a message, question or
// chooser, shown or answered by a responder.
class OpenBox
{
public:
    OpenBox() { ++g_boxesOpen; }
    ~OpenBox()
    {
        if (--g_boxesOpen == 0 && !waiting().isEmpty())
            QMetaObject::invokeMethod(qApp, &runWaiting, Qt::QueuedConnection);
    }
    OpenBox(const OpenBox &) = delete;
    OpenBox &operator=(const OpenBox &) = delete;
};

// A box stands on its window until it is answered. A window that closes
// meanwhile (its timer ran out, a server's reply came in) would take the box
// with it, from under the box's own event loop: while a box is open its
// window and the windows it belongs to stay, and one that closed goes once
// the last box on it is answered.
//
// Qt takes an object's delete request only once: a request held off here
// would leave the window one that no later close or request deletes. So a
// held window's close posts no request at all (its delete-on-close is off
// while it is held), and the hold notes the close instead; a window shown
// again meanwhile gets its delete-on-close back and goes at its next close.
class HeldWindows final : public QObject
{
public:
    static HeldWindows &instance()
    {
        static QPointer<HeldWindows> held;
        if (!held)
            held = new HeldWindows(qApp);
        return *held;
    }

    void hold(QWidget *w)
    {
        Hold &h = m_held[w];
        if (h.boxes++ > 0)
            return;
        h.deleteOnClose = w->testAttribute(Qt::WA_DeleteOnClose);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, &HeldWindows::forget);
        // A dialog's accept or reject closes it without a close event its
        // filters see: its end says so.
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && h.deleteOnClose)
            h.finished = connect(dialog, &QDialog::finished, this, [this, dialog] {
                if (const auto i = m_held.find(dialog); i != m_held.end() && !dialog->isVisible())
                    i->closed = true;
            });
    }

    void release(QWidget *w)
    {
        const auto it = m_held.find(w);
        if (it == m_held.end() || --it->boxes > 0)
            return;
        const Hold h = *it;
        m_held.erase(it);
        w->removeEventFilter(this);
        disconnect(w, &QObject::destroyed, this, &HeldWindows::forget);
        disconnect(h.finished);
        if (h.deleteAsked) {
            // The request Qt took was held off: the deletion goes another way,
            // at the same turn of the event loop.
            (new Reaper(w))->deleteLater();
        } else if (h.closed && !w->isVisible()) {
            w->deleteLater();
        } else if (h.deleteOnClose) {
            w->setAttribute(Qt::WA_DeleteOnClose);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto it = m_held.find(watched);
        if (it == m_held.end())
            return false;
        switch (event->type()) {
        case QEvent::DeferredDelete:
            it->deleteAsked = true;
            return true;
        case QEvent::Close:
            // An accepted close hides the window before it returns; one that
            // the window refused leaves it as it was.
            if (it->deleteOnClose) {
                it->closing = true;
                QTimer::singleShot(0, this, [this, w = QPointer<QObject>(watched)] {
                    if (const auto i = m_held.find(w.data()); w && i != m_held.end())
                        i->closing = false;
                });
            }
            return false;
        case QEvent::Hide:
            if (it->closing && !event->spontaneous()) {
                it->closing = false;
                it->closed = true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    struct Hold {
        int boxes = 0; // boxes open on it (or on a window of its)
        bool deleteOnClose = false;
        bool closing = false; // a close is being delivered to it
        bool closed = false;
        bool deleteAsked = false; // a delete request came and was held off
        QMetaObject::Connection finished;
    };

    // Deletes its window when it goes itself.
    class Reaper final : public QObject
    {
    public:
        explicit Reaper(QWidget *w)
            : m_window(w)
        { }
        ~Reaper() override { delete m_window.data(); }

    private:
        QPointer<QWidget> m_window;
    };

    void forget(QObject *gone) { m_held.remove(gone); }

    QHash<QObject *, Hold> m_held;
};

// Holds a box's window and the windows it belongs to for as long as the box is open.
class OwnersStay
{
public:
    explicit OwnersStay(QWidget *parent)
    {
        for (QWidget *w = parent; w; w = w->parentWidget()) {
            HeldWindows::instance().hold(w);
            m_owners.append(w);
        }
    }
    ~OwnersStay()
    {
        for (const QPointer<QWidget> &w : std::as_const(m_owners))
            if (w)
                HeldWindows::instance().release(w);
    }
    OwnersStay(const OwnersStay &) = delete;
    OwnersStay &operator=(const OwnersStay &) = delete;

private:
    QList<QPointer<QWidget>> m_owners;
};

std::optional<Response> scripted(const Request &req)
{
    if (Responder *r = responder())
        return r->respond(req);
    return std::nullopt;
}
// Room the window system's title bar takes besides the title: its buttons,
// its icon and its margins.
constexpr int kTitleBarRoom = 160;
// A usual title bar's height, for a box not yet framed.
constexpr int kTitleBarHeight = 30;
// How often a live question's box looks at its text again.
constexpr int kLiveTextMs = 250;

// A box stands centred on its window. Qt centres it on where the window
// system last told Qt the window stands, and a window manager that framed
// the window where it was asked to may never tell (openbox does not): Qt
// then takes the window for one in the screen's corner, and the box lands
// there. The window itself keeps the place it was given or moved to; the
// box is centred on that, within the available area of its screen.
class Box final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        // Qt's own placing first: the box has its final size then.
        QMessageBox::showEvent(event);
        if (event->spontaneous())
            return;
        const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
        if (!over || !over->isVisible())
            return;
        QRect placed(QPoint(), size());
        placed.moveCenter(over->geometry().center());
        if (const QScreen *screen = over->screen()) {
            // Within the available area, with room for its title bar above it.
            const QRect avail = screen->availableGeometry().adjusted(0, kTitleBarHeight, 0, 0);
            placed = ScreenMetrics::movedInto(placed, avail);
        }
        move(placed.topLeft());
    }
};

// The window system cuts a title that its box is too narrow for ("Vor…ibe"):
// a box is made at least as wide as its title needs.
void fitTitle(QMessageBox &box)
{
    if (box.windowTitle().isEmpty())
        box.setWindowTitle(QApplication::applicationDisplayName());
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}
} // namespace

void setResponder(Responder *r)
{
    responder() = r;
}

QWidget *defaultParent(QWidget *parent)
{
    if (parent)
        return parent->window();
    if (QWidget *w = QApplication::activeWindow())
        return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

void message(QWidget *parent, const QString &text, const QString &explanation)
{
    const OpenBox shown;
    Request req;
    req.kind = Kind::Message;
    req.parent = defaultParent(parent);
    req.text = text;
    req.explanation = explanation;
    if (scripted(req))
        return;
    Box box(req.parent);
    const OwnersStay owners(req.parent);
    box.setIcon(QMessageBox::NoIcon);
    // Texts may hold what a server sent: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!explanation.isEmpty())
        box.setInformativeText(explanation);
    box.setStandardButtons(QMessageBox::Ok);
    fitTitle(box);
    box.exec();
}

namespace {
Answer ask(Request req, const QString &defaultButton, const QString &cancelButton, const QString &alternateButton)
{
    const OpenBox shown;
    req.kind = Kind::Question;
    req.buttons << defaultButton << cancelButton << alternateButton;
    if (auto r = scripted(req)) {
        const int b = r->button;
        if (b == Cancel || b == Alternate)
            return Answer(b);
        return Default;
    }
    Box box(req.parent);
    const OwnersStay owners(req.parent);
    box.setIcon(req.icon == Icon::Caution ? QMessageBox::Warning : QMessageBox::NoIcon);
    // A window-modal box needs a window to be modal to.
    box.setWindowModality(req.parent ? req.modality : Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(req.text);
    if (!req.explanation.isEmpty())
        box.setInformativeText(req.explanation);
    QPushButton *def =
        box.addButton(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton, QMessageBox::AcceptRole);
    QPushButton *can = cancelButton.isEmpty() ? nullptr : box.addButton(cancelButton, QMessageBox::RejectRole);
    QPushButton *alt =
        alternateButton.isEmpty() ? nullptr : box.addButton(alternateButton, QMessageBox::DestructiveRole);
    box.setDefaultButton(def);
    if (can)
        box.setEscapeButton(can);
    fitTitle(box);
    QTimer follow;
    if (req.currentText) {
        follow.setInterval(kLiveTextMs);
        QObject::connect(&follow, &QTimer::timeout, &box, [&box, &req] {
            const QString now = req.currentText();
            if (now.isEmpty()) {
                // What it asked about is over: the box goes, answered as dismissed.
                box.reject();
                return;
            }
            if (now != box.text())
                box.setText(now);
        });
        follow.start();
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == alt)
        return Alternate;
    if (clicked && clicked == def)
        return Default;
    return Cancel;
}
} // namespace

Answer question(QWidget *parent, const QString &text, const QString &explanation, const QString &defaultButton,
                const QString &cancelButton, const QString &alternateButton)
{
    Request req;
    req.parent = defaultParent(parent);
    req.text = text;
    req.explanation = explanation;
    return ask(req, defaultButton, cancelButton, alternateButton);
}

Answer liveQuestion(QWidget *parent, const std::function<QString()> &text, const QString &explanation,
                    const QString &defaultButton, const QString &cancelButton, const QString &alternateButton)
{
    Request req;
    req.parent = defaultParent(parent);
    req.text = text();
    req.currentText = text;
    req.explanation = explanation;
    return ask(req, defaultButton, cancelButton, alternateButton);
}

Answer guardQuestion(QWidget *window, const QString &text, const QString &explanation, const QString &defaultButton,
                     const QString &cancelButton, const QString &alternateButton)
{
    Request req;
    req.parent = defaultParent(window);
    req.text = text;
    req.explanation = explanation;
    req.icon = Icon::Caution;
    req.modality = Qt::WindowModal;
    return ask(req, defaultButton, cancelButton, alternateButton);
}

void beep()
{
    Request req;
    req.kind = Kind::Beep;
    if (scripted(req))
        return;
    QApplication::beep();
}

QString chooseOpenFile(QWidget *parent, const QString &title, const QString &startFolder, const QString &filter)
{
    const OpenBox shown;
    Request req;
    req.kind = Kind::OpenFile;
    req.parent = defaultParent(parent);
    req.text = title;
    req.path = startFolder;
    req.filter = filter;
    if (auto r = scripted(req))
        return r->path;
    const OwnersStay owners(req.parent);
    return QFileDialog::getOpenFileName(req.parent, title, startFolder, filter);
}

QString chooseSaveFile(QWidget *parent, const QString &title, const QString &suggestedPath, const QString &filter,
                       const QString &prompt)
{
    const OpenBox shown;
    Request req;
    req.kind = Kind::SaveFile;
    req.parent = defaultParent(parent);
    req.text = title;
    req.path = suggestedPath;
    req.filter = filter;
    req.prompt = prompt;
    if (auto r = scripted(req))
        return r->path;
    const OwnersStay owners(req.parent);
    if (prompt.isEmpty())
        return QFileDialog::getSaveFileName(req.parent, title, suggestedPath, filter);
    // The system's dialogs take no line of ours: Qt's own dialog shows the
    // prompt above everything else.
    QFileDialog dialog(req.parent, title, suggestedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("prompt"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        // move every item one row down and put the prompt in the first row
        QList<std::tuple<QLayoutItem *, int, int, int, int>> items;
        while (grid->count() > 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
            items.append({grid->takeAt(0), row, column, rowSpan, columnSpan});
        }
        const int columns = std::max(1, grid->columnCount());
        grid->addWidget(label, 0, 0, 1, columns);
        for (const auto &[item, row, column, rowSpan, columnSpan] : items)
            grid->addItem(item, row + 1, column, rowSpan, columnSpan);
    } else if (dialog.layout()) {
        dialog.layout()->addWidget(label);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    const OpenBox shown;
    Request req;
    req.kind = Kind::Folder;
    req.parent = defaultParent(parent);
    req.text = title;
    req.path = startFolder;
    if (auto r = scripted(req))
        return r->path;
    const OwnersStay owners(req.parent);
    return QFileDialog::getExistingDirectory(req.parent, title, startFolder);
}

std::optional<QColor> chooseColour(QWidget *parent, const QColor &initial, const QString &title)
{
    const OpenBox shown;
    Request req;
    req.kind = Kind::Colour;
    req.parent = defaultParent(parent);
    req.text = title;
    req.colour = initial;
    if (auto r = scripted(req))
        return r->colour;
    const OwnersStay owners(req.parent);
    const QColor c = QColorDialog::getColor(initial, req.parent, title);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

bool boxOpen()
{
    return g_boxesOpen > 0;
}

void whenNoBoxOpen(QObject *context, std::function<void()> f)
{
    if (!boxOpen()) {
        f();
        return;
    }
    waiting().append({QPointer<QObject>(context), std::move(f)});
}

bool openInSystem(const QUrl &url)
{
    Request req;
    req.kind = Kind::OpenInSystem;
    req.url = url;
    if (auto r = scripted(req))
        return r->ok;
    return QDesktopServices::openUrl(url);
}

} // namespace Dialogs
