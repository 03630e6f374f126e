/*
 * Runs the single lead-text dialog, held in a function-local QPointer; the dialog is rebuilt by
 * showWindow after a close deletes it. The caller sets matka to an editor window. The plain-text
 * edit is kept to maxChars: the key filter stops typing at the limit, and EditField1_TextChange
 * undoes other user growth past it. OK stores the text in matka's avar_utext slot for
 * avar_artlang. The refresh button rebuilds the lead from the editor field's article code.
 */
#include "utextwin.h"

#include "app.h"
#include "apptexts.h"
#include "dialogs.h"
#include "editortexts.h"
#include "ExampleWindow.h"
#include "formcontrols.h"
#include "pictures.h"
#include "sah_editfield.h"
#include "storagetexts.h"
#include "texthelpers.h"
#include "texts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace {
QPointer<utextwin> &utextwinSlot()
{
    static QPointer<utextwin> p;
    return p;
}
} // namespace

QString utextwin::zostava_znakov()
{
    return Texts::get("utextwin.zostava_znakov", "000 characters left");
}

QString utextwin::uvodny_text_clanku_w()
{
    return Texts::get("utextwin.uvodny_text_clanku_w", "Short description of the article");
}

utextwin *utextwin::existing()
{
    return utextwinSlot();
}

utextwin *utextwin::showWindow()
{
    if (!utextwinSlot())
        utextwinSlot() = new utextwin;
    utextwin *d = utextwinSlot();
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

utextwin::utextwin()
{
    setObjectName(QStringLiteral("utextwin"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(uvodny_text_clanku_w());
    setFixedSize(400, 206);
    QFont f11 = font();
    f11.setPixelSize(11);

    EditField1 = new QPlainTextEdit(this);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setGeometry(20, 14, 360, 140);
    EditField1->setFont(f11);
    EditField1->setTabChangesFocus(true);
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(20, 166, 140, 20);
    StaticText1->setFont(f11);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(300, 165, 80, 20);
    PushButton1->setDefault(true);
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(208, 165, 80, 20);
    PushButton2->setAutoDefault(false);
    BevelButton1 = new BevelButton(this);
    BevelButton1->setObjectName(QStringLiteral("BevelButton1"));
    BevelButton1->setIcon(Pictures::refreshicon());
    BevelButton1->setGeometry(173, 165, 22, 22);

    EditField1->installEventFilter(this);
    connect(EditField1, &QPlainTextEdit::textChanged, this, [this] { EditField1_TextChange(); });
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { reject(); });
    connect(BevelButton1, &BevelButton::Action, this, [this] { BevelButton1_Action(); });
    EditField1_TextChange();
}

bool utextwin::eventFilter(QObject *watched, QEvent *event)
{
    // A printable key without Ctrl or Meta is dropped only when nothing is selected, because
    // typing over a selection does not lengthen the text. Pastes and other insertions get past
    // this filter and are handled in EditField1_TextChange.
    if (watched == EditField1 && event->type() == QEvent::KeyPress) {
        // typing stops at the limit
        auto *ke = static_cast<QKeyEvent *>(event);
        const bool typing = !ke->text().isEmpty() && ke->text().at(0).isPrint()
                            && !(ke->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (typing && !EditField1->textCursor().hasSelection() && EditField1->toPlainText().size() >= maxChars)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void utextwin::done(int r)
{
    QDialog::done(r);
    close();
}

void utextwin::EditField1_TextChange()
{
    // setPlainText below emits textChanged again, and this flag stops that nested call.
    if (m_limiting)
        return;
    // typing stops at the limit; text the program puts in is kept whole
    const QString t = EditField1->toPlainText();
    // Only growth past the limit while the edit has focus is undone, so a longer text set by the
    // program stays whole. Example: the last text holds 300 characters and 10 are pasted at
    // position 50. The cursor sits at 60, min(300, 60) gives 60, the 300-character text is
    // restored and the cursor is put back at 60.
    if (EditField1->hasFocus() && t.size() > maxChars && t.size() > m_lastText.size()) {
        m_limiting = true;
        const int pos = std::min(int(m_lastText.size()), EditField1->textCursor().position());
        EditField1->setPlainText(m_lastText);
        QTextCursor c = EditField1->textCursor();
        c.setPosition(std::min(pos, int(m_lastText.size())));
        EditField1->setTextCursor(c);
        m_limiting = false;
    }
    m_lastText = EditField1->toPlainText();
    QString counter = zostava_znakov();
    // The first "000" in the translated template is replaced by the remaining count: 280
    // characters give "20 characters left", and a 315-character program text gives -15. A template
    // without "000" is shown as it stands.
    const int at = int(counter.indexOf(QLatin1String("000")));
    if (at >= 0)
        counter.replace(at, 3, QString::number(maxChars - int(m_lastText.size())));
    StaticText1->setText(counter);
}

void utextwin::PushButton1_Action()
{
    ExampleWindow *w = matka;
    if (!w)
        return;
    // If the language index is out of range, the dialog returns without accepting. A message
    // appears only when the list is empty; a non-empty list with a bad index returns silently.
    if (w->avar_artlang < 0 || w->avar_artlang >= w->avar_utext.size()) {
        // no language at all to keep the lead in: say so; the dialog and its text stay
        if (w->avar_utext.isEmpty())
            Dialogs::message(this, Texts::get("utextwin.neulozene", "The short description was not stored."),
                             StorageTexts::noLanguages());
        return;
    }
    const QString lead = EditField1->toPlainText();
    // An unchanged lead neither rewrites the slot nor marks the article changed.
    if (w->avar_utext.at(w->avar_artlang) != lead) {
        w->avar_utext[w->avar_artlang] = lead;
        // a changed lead is a change of the article
        w->zmenene();
    }
    accept();
}

void utextwin::BevelButton1_Action()
{
    ExampleWindow *w = matka;
    if (!w)
        return;
    // In text mode, styled2html(false) runs before clanok_kod is read. The result replaces the
    // whole edit text and then passes through EditField1_TextChange, which cuts it only if the
    // edit has focus.
    if (w->textMode())
        w->EditField2->styled2html(false);
    EditField1->setPlainText(ModulF::priprav_uvodnytextakalead(w->EditField2->clanok_kod));
}
