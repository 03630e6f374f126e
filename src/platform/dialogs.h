#pragma once
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

// The one seam through which the program shows message boxes, asks
// questions, beeps, lets the user choose files, folders and colours, and
// opens files or addresses in the system. Tests install a responder that
// answers from a script and records what was shown.
namespace Dialogs {

enum class Kind { Message, Question, Beep, OpenFile, SaveFile, Folder, Colour, OpenInSystem };

// The icon a message or question carries.
enum class Icon { None, Caution };

struct Request {
    Kind kind = Kind::Message;
    QPointer<QWidget> parent;
    QString text;        // message or question text; chooser title
    QString explanation; // second paragraph of a message or question
    QString prompt;      // save chooser: the line shown above the name field
    Icon icon = Icon::None;
    // Question: Qt::WindowModal blocks only its parent window (a sheet on
    // that window); Qt::ApplicationModal blocks every window.
    Qt::WindowModality modality = Qt::ApplicationModal;
    QStringList buttons; // question: default, cancel, alternate (empty ones left out)
    QString path;        // chooser: start folder or suggested file path
    QString filter;      // file chooser: name filter
    QColor colour;       // colour picker: initial colour
    QUrl url;            // open in system
    // Question: what its text says now, for a question about something that
    // goes on while it is shown (text holds what it said when it appeared);
    // empty once the question no longer stands.
    std::function<QString()> currentText;
};

struct Response {
    int button = 0; // question: index into Request::buttons
    QString path;   // chooser: chosen path ("" = cancelled)
    std::optional<QColor> colour;
    bool ok = true; // open in system: whether it worked
};

class Responder
{
public:
    virtual ~Responder() = default;
    virtual Response respond(const Request &request) = 0;
};

// Installs r (owned by the caller); nullptr restores the real dialogs.
void setResponder(Responder *r);

// The parent a box gets when the caller has none: the active window, else any visible top-level.
QWidget *defaultParent(QWidget *parent);

void message(QWidget *parent, const QString &text, const QString &explanation = QString());

// A question with up to three buttons; returns 0 for the default button,
// 1 for the cancel button and 2 for the alternate button. The box is closed
// with the cancel button's answer when it is dismissed.
enum Answer { Default = 0, Cancel = 1, Alternate = 2 };
Answer question(QWidget *parent, const QString &text, const QString &explanation, const QString &defaultButton,
                const QString &cancelButton = QString(), const QString &alternateButton = QString());

// A question about work that goes on while it is shown: text() gives its
// text when it appears, and the box follows it for as long as it stays. An
// empty text means the question no longer stands: the box closes by itself
// and the answer is Cancel, as for a dismissed box.
Answer liveQuestion(QWidget *parent, const std::function<QString()> &text, const QString &explanation,
                    const QString &defaultButton, const QString &cancelButton = QString(),
                    const QString &alternateButton = QString());

// A question that guards a window's unsaved work: it carries the caution
// icon and is modal to that window only. Answers as question().
Answer guardQuestion(QWidget *window, const QString &text, const QString &explanation, const QString &defaultButton,
                     const QString &cancelButton = QString(), const QString &alternateButton = QString());

void beep();

QString chooseOpenFile(QWidget *parent, const QString &title, const QString &startFolder = QString(),
                       const QString &filter = QString());
// prompt: a line shown in the dialog above the name field (empty: none).
QString chooseSaveFile(QWidget *parent, const QString &title, const QString &suggestedPath = QString(),
                       const QString &filter = QString(), const QString &prompt = QString());
QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder = QString());
std::optional<QColor> chooseColour(QWidget *parent, const QColor &initial, const QString &title = QString());

// Opens a file, folder or address in the system's browser or file manager.
bool openInSystem(const QUrl &url);

// Whether a message box, question or chooser is open, waiting for the user.
bool boxOpen();
// Runs f once no box is open: at once when none is, else from the event loop
// after the last open one has closed. Nothing runs once context is gone.
void whenNoBoxOpen(QObject *context, std::function<void()> f);

} // namespace Dialogs
