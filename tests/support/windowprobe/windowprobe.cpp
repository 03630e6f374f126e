// The window probe: on the first window exposed, prints
//   window <object name of the window>
//   exposed <CLOCK_MONOTONIC ns when its expose event arrived>
//   painted <ns once that event was handled: the window painted and flushed>
//   hwm <peak resident memory in kB, from the kernel>
//   lib <path>          (each shared library mapped at that moment)
// to standard output and ends the process at once.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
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

class Probe final : public QObject
{
public:
    Probe() { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!m_exposed && e->type() == QEvent::Expose && o->isWindowType() && static_cast<QWindow *>(o)->isVisible()) {
            m_exposed = nowNs();
            m_name = o->objectName().toUtf8();
            // Once this expose is handled the window has painted.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    void report()
    {
        const long long painted = nowNs();
        QByteArray out = "window " + m_name + "\nexposed " + QByteArray::number(m_exposed) + "\npainted "
                         + QByteArray::number(painted) + "\nhwm " + statusField("VmHWM") + "\n";
        for (const QByteArray &lib : mappedLibraries())
            out += "lib " + lib + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        _exit(0);
    }

    long long m_exposed = 0;
    QByteArray m_name;
};

} // namespace

class WindowProbePlugin final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")
public:
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "windowprobe.moc"
