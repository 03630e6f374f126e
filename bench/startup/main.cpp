// Start-up time: from process start to the splash being shown and to the
// first idle event, for Vorna Scribe and for a minimal Qt Widgets program
// showing a window of the same size. Each figure is the median of several
// runs of a fresh process.
#include "appfolder.h"
#include "shell.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Prints "<shown> <idle>" (monotonic ns) once the watched window is shown and the loop is idle.
class Watch : public QObject
{
public:
    explicit Watch(const QString &name)
        : m_name(name)
    { }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && m_shown == 0 && o->objectName() == m_name) {
            m_shown = nowNs();
            QTimer::singleShot(0, [this] {
                std::printf("%lld %lld\n", (long long)m_shown, (long long)nowNs());
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    QString m_name;
    qint64 m_shown = 0;
};

int child(int argc, char *argv[], bool minimal)
{
    if (minimal) {
        QApplication app(argc, argv);
        Watch watch(QStringLiteral("minimal"));
        app.installEventFilter(&watch);
        QDialog d;
        d.setObjectName(QStringLiteral("minimal"));
        d.setFixedSize(400, 170);
        d.show();
        return app.exec();
    }
    Platform::setAppFolder(QStringLiteral(VORNA_BINARY_DIR "/bin"));
    static Watch watch(QStringLiteral("zerosplash"));
    // The filter goes in once QApplication exists: Shell::run creates it.
    QTimer::singleShot(0, [] { qApp->installEventFilter(&watch); });
    return Shell::run(argc, argv);
}

struct Figures {
    double shownMs = 0;
    double idleMs = 0;
};

Figures measure(const QString &self, const QString &mode, int runs)
{
    QList<double> shown, idle;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        const qint64 start = nowNs();
        p.start(self, {mode});
        p.waitForFinished(30000);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 2) {
            std::fprintf(stderr, "%s run failed: %s\n", qPrintable(mode), p.readAllStandardError().constData());
            continue;
        }
        shown << (parts[0].toLongLong() - start) / 1e6;
        idle << (parts[1].toLongLong() - start) / 1e6;
    }
    auto median = [](QList<double> v) {
        if (v.isEmpty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    return {median(shown), median(idle)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child-scribe") == 0)
        return child(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "--child-minimal") == 0)
        return child(argc, argv, true);

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 7;
    // Warm the file cache once for both.
    measure(self, QStringLiteral("--child-minimal"), 1);
    measure(self, QStringLiteral("--child-scribe"), 1);
    const Figures minimal = measure(self, QStringLiteral("--child-minimal"), runs);
    const Figures scribe = measure(self, QStringLiteral("--child-scribe"), runs);
    std::printf("startup to splash shown: vorna-scribe %.1f ms, minimal Qt Widgets %.1f ms, ratio %.2f\n",
                scribe.shownMs, minimal.shownMs, minimal.shownMs > 0 ? scribe.shownMs / minimal.shownMs : 0.0);
    std::printf("startup to first idle:   vorna-scribe %.1f ms, minimal Qt Widgets %.1f ms, ratio %.2f\n",
                scribe.idleMs, minimal.idleMs, minimal.idleMs > 0 ? scribe.idleMs / minimal.idleMs : 0.0);
    return 0;
}
