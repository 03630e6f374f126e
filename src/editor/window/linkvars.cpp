/*
 * Runs the single link dialog, whose only instance lives in a function-local QPointer: showWindow
 * builds it on first need and brings it to the front, and once it is deleted on close, existing
 * returns nullptr and the next showWindow builds a fresh one. The caller sets okno to an editor
 * window. OK inserts the typed address into that window according to its mode, refreshes its
 * preview and accepts. The two preset buttons replace the whole field text with a scheme prefix.
 */
#include "linkvars.h"

#include "apptexts.h"
#include "dialogs.h"
#include "ExampleWindow.h"
#include "formcontrols.h"
#include "sah_editfield.h"
#include "texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
QPointer<linkvars> &linkvarsSlot()
{
    // A QPointer clears itself when the dialog is deleted, so this slot never dangles after a
    // close.
    static QPointer<linkvars> p;
    return p;
}
} // namespace

QString linkvars::cosazobrazi()
{
    return Texts::get("linkvars.cosazobrazi", "address, that opens after click on selected text");
}

linkvars *linkvars::existing()
{
    return linkvarsSlot();
}

linkvars *linkvars::showWindow()
{
    if (!linkvarsSlot())
        linkvarsSlot() = new linkvars;
    linkvars *d = linkvarsSlot();
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

linkvars::linkvars()
{
    setObjectName(QStringLiteral("linkvars"));
    // Together with done calling close, accept and reject end in the dialog's deletion, not just
    // in hiding it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Linka"));
    setWindowModality(Qt::ApplicationModal);
    setMinimumSize(64, 64);
    resize(385, 103);
    QFont f10 = font();
    f10.setPixelSize(10);
    QFont f12 = font();
    f12.setPixelSize(12);

    EditField2 = new QLineEdit(this);
    EditField2->setObjectName(QStringLiteral("EditField2"));
    EditField2->setGeometry(20, 31, 345, 20);
    EditField2->setFont(f10);
    EditField2->setText(QStringLiteral("http://www."));
    StaticText2 = new QLabel(QStringLiteral("Adresa:"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(20, 14, 93, 18);
    StaticText2->setFont(f12);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(285, 63, 80, 20);
    PushButton1->setDefault(true);
    PushButton1->setAutoDefault(true);
    PushButton2 = new QPushButton(AppTexts::c_butt_zatvorit(), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(193, 63, 80, 20);
    PushButton2->setAutoDefault(false);
    StaticText4 = new QLabel(cosazobrazi(), this);
    StaticText4->setObjectName(QStringLiteral("StaticText4"));
    StaticText4->setGeometry(119, 14, 246, 18);
    StaticText4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText4->setFont(f10);
    QPalette p = StaticText4->palette();
    p.setColor(QPalette::WindowText, QColor(77, 77, 77));
    StaticText4->setPalette(p);
    BevelButton1 = new BevelButton(this);
    BevelButton1->setObjectName(QStringLiteral("BevelButton1"));
    BevelButton1->setText(QStringLiteral("http://"));
    BevelButton1->setGeometry(20, 61, 60, 22);
    BevelButton2 = new BevelButton(this);
    BevelButton2->setObjectName(QStringLiteral("BevelButton2"));
    BevelButton2->setText(QStringLiteral("mailto:"));
    BevelButton2->setGeometry(92, 61, 60, 22);

    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });
    // The presets overwrite everything typed so far; they do not prepend the scheme to the typed
    // text.
    connect(BevelButton1, &BevelButton::Action, this, [this] { EditField2->setText(QStringLiteral("http://")); });
    connect(BevelButton2, &BevelButton::Action, this, [this] { EditField2->setText(QStringLiteral("mailto:")); });
}

void linkvars::done(int r)
{
    // every way of closing ends this instance
    QDialog::done(r);
    close();
}

void linkvars::PushButton1_Action()
{
    // okno is a QPointer, so it is null if no editor window was set or that window has been
    // destroyed. In that case OK is disabled and only the close button remains useful.
    ExampleWindow *w = okno;
    if (!w) {
        Dialogs::beep();
        PushButton1->setEnabled(false);
        return;
    }
    const QString a = EditField2->text();
    // In text mode, the field's own link insertion receives the address unchanged. When the window
    // is in neither mode, nothing is inserted, but the preview is still refreshed and the dialog
    // accepted.
    if (w->textMode()) {
        w->EditField2->relativelinkadresa = a;
        w->EditField2->vlozlinku();
    } else if (w->codeMode()) {
        // the address is written as the field's HTML writer writes link addresses
        QString enc = a;
        // Example: the address a"b with a line break after it becomes a%22b%0A, so it can neither
        // end the href attribute nor split the tag.
        enc.replace(u'"', QLatin1String("%22"))
            .replace(u'\r', QLatin1String("%0D"))
            .replace(u'\n', QLatin1String("%0A"));
        w->vlozTagy(QStringLiteral("<a href=\"") + enc + QStringLiteral("\" target=\"_new\">"), QStringLiteral("</a>"));
    }
    w->rychlynahlad();
    accept();
}

void linkvars::PushButton2_Action()
{
    reject();
}
