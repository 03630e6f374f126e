// The start-up benchmark's probe: a Qt generic plugin loaded into the program
// (and into the bare peer) from outside, by
//   QT_PLUGIN_PATH=<build>/bench-probe QT_QPA_GENERIC_PLUGINS=vornastartprobe
// It watches the windows as they are exposed and acts as a user in a hurry:
//
//   VORNA_PROBE_CLICK=<name>  a window whose name starts so is clicked (in its
//                             middle, press and release) once it has painted
//   VORNA_PROBE_UNTIL=<name>  the run ends once a window whose name starts so
//                             has painted; unset: once the first window has
//
// On each window it prints "shown <name> <ns>" once it has painted, and
// "clicked <ns>" when it posted the click; on the window that ends the run
//   window <name>
//   exposed <CLOCK_MONOTONIC ns when its expose event arrived>
//   painted <ns once that event was handled: the window painted and flushed>
//   hwm <peak resident memory in kB, from the kernel>
//   lib <path>          (each shared library mapped at that moment)
// and the process ends with status 0. A window that is neither the one to
// click nor the one awaited (a message box, say) ends the process at once
// with status 3, after "unexpected <name> <title>".
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include "processfacts.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

using ProcessFacts::mappedLibraries;
using ProcessFacts::nowNs;
using ProcessFacts::statusField;

void say(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

class Probe final : public QObject
{
public:
    Probe()
        : m_click(qgetenv("VORNA_PROBE_CLICK"))
        , m_until(qgetenv("VORNA_PROBE_UNTIL"))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Expose || !o->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(o);
        // (marked on the window itself: a later window may take a closed one's address)
        if (!window->isVisible() || window->property(kSeen).toBool())
            return false;
        window->setProperty(kSeen, true);
        const long long exposed = nowNs();
        const QByteArray name = window->objectName().toUtf8();
        // Once this expose is handled the window has painted.
        QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(window), name, exposed] {
            painted(window, name, exposed);
        });
        return false;
    }

private:
    void painted(QWindow *window, const QByteArray &name, long long exposed)
    {
        const long long at = nowNs();
        say("shown " + name + ' ' + QByteArray::number(at) + '\n');
        if (m_until.isEmpty() || name.startsWith(m_until)) {
            QByteArray out = "window " + name + "\nexposed " + QByteArray::number(exposed) + "\npainted "
                             + QByteArray::number(at) + "\nhwm " + statusField("VmHWM") + "\n";
            for (const QByteArray &lib : mappedLibraries())
                out += "lib " + lib + '\n';
            say(out);
            _exit(0);
        }
        if (!m_click.isEmpty() && name.startsWith(m_click) && !m_clicked && window) {
            m_clicked = true;
            click(window);
            return;
        }
        say("unexpected " + name + ' ' + (window ? window->title().toUtf8() : QByteArray()) + '\n');
        _exit(3);
    }

    // A press and a release in the window's middle, queued as the window
    // system's would be.
    void click(QWindow *window)
    {
        const QPointF local(window->width() / 2.0, window->height() / 2.0);
        const QPointF global = window->mapToGlobal(local);
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, local, local, global,
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        say("clicked " + QByteArray::number(nowNs()) + '\n');
    }

    const QByteArray m_click;
    const QByteArray m_until;
    static constexpr const char *kSeen = "vornaStartProbeSeen";
    bool m_clicked = false;
};

} // namespace

class StartProbePlugin final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startprobe.json")
public:
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "startprobe.moc"
