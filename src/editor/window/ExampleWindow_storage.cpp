// The editor window's storage and preview methods. These bodies hold the
// window's side of the contract until the article storage fills them in.
#include "ExampleWindow.h"

#include "app.h"
#include "dialogs.h"
#include "sah_editfield.h"
#include "texts.h"

#include <QDateTime>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

std::function<QDateTime()> &ExampleWindow::clock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

void ExampleWindow::otvoritclanok(const QString &folder)
{
    QString chosen = folder;
    if (chosen.isEmpty()) {
        chosen = Dialogs::chooseFolder(this, Texts::get("App.tm_otvor_clanok", "Open Article ..."),
                                       App::instance().xs_clankyroot);
        if (chosen.isEmpty()) {
            // Deferred: the caller may still hold the window.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
    }
    clanokpath = chosen;
    setWindowFilePath(chosen);
    startujem = false;
}

bool ExampleWindow::oknoulozclanok(bool)
{
    daj_keywords();
    return false;
}

void ExampleWindow::rychlynahlad()
{
    if (textMode())
        EditField2->styled2html(false);
    if (avar_artlang >= 0 && avar_artlang < avar_maintext.size())
        avar_maintext[avar_artlang] = EditField2->clanok_kod;
}

void ExampleWindow::ulozpreview() {}

void ExampleWindow::ukazobrazky() {}

void ExampleWindow::makeupic(const QString &file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage read = reader.read();
    if (read.isNull())
        return;
    upic = read.width() > 135 ? read.scaledToWidth(135, Qt::SmoothTransformation) : read;
    const QImage shown = read.width() >= read.height() ? read.scaledToWidth(68, Qt::SmoothTransformation)
                                                       : read.scaledToHeight(68, Qt::SmoothTransformation);
    ImageWell1->setPixmap(QPixmap::fromImage(shown));
}

void ExampleWindow::ulozartinfo(bool refresh)
{
    if (loading())
        return;
    const int i = avar_artlang;
    if (i < 0 || i >= avar_titulka.size() || i >= avar_rubrika.size())
        return;
    avar_titulka[i] = set_nazov->text();
    setWindowTitle(avar_titulka.at(i));
    avar_rubrika[i] = set_rubrika->text() + QStringLiteral("--") + set_podrubrika->text();
    learnColumn(avar_rubrika.at(i));
    if (datumDeaktivacieshow)
        avar_deaktivacia = rowDate();
    else
        avar_aktivacia = rowDate();
    if (refresh)
        rychlynahlad();
    p_zmenene = false; // the title was just rewritten without its mark
    zmenene();
}

void ExampleWindow::ulozartinfo() { ulozartinfo(false); }

void ExampleWindow::daj_keywords()
{
    if (avar_artlang < 0 || avar_artlang >= avar_keywords.size())
        return;
    QStringList items;
    for (const QString &k : ef_keywords->text().split(u','))
        if (!k.trimmed().isEmpty())
            items.append(k.trimmed());
    avar_keywords[avar_artlang] = items.join(QStringLiteral(", "));
}

void ExampleWindow::zmenene()
{
    if (loading())
        return;
    if (!windowTitle().endsWith(QLatin1String(" *"))) {
        setWindowTitle(windowTitle() + QStringLiteral(" *"));
        p_zmenene = true;
    }
}

void ExampleWindow::aktualnydatum()
{
    const QDateTime now = clock()();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    set_t_den->setText(two(now.date().day()));
    set_t_mesiac->setText(two(now.date().month()));
    set_t_rok->setText(QString::number(now.date().year()));
    set_t_hod->setText(two(now.time().hour()));
    set_t_min->setText(two(now.time().minute()));
    set_t_sec->setText(two(now.time().second()));
    ulozartinfo();
}

void ExampleWindow::update(double fraction)
{
    prgProgress->setMaximum(1000);
    prgProgress->setValue(int(prgProgress->maximum() * fraction));
    prgProgress->repaint();
}

void ExampleWindow::refreshList() {}

void ExampleWindow::pridavamsubory() {}
