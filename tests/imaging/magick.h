#pragma once
// ImageMagick as the peer that makes test pictures and checks written ones.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace magick {

inline QString tool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qFatal("ImageMagick's %s is needed by this test (scripts/install-deps.sh installs it)", qPrintable(name));
    return path;
}

// Runs an ImageMagick tool; returns its standard output, fails the test on a bad exit.
inline QByteArray run(const QString &name, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(tool(name), args);
    if (!p.waitForFinished(30000))
        qFatal("%s did not finish", qPrintable(name));
    if (exitCode)
        *exitCode = p.exitCode();
    else if (p.exitCode() != 0)
        qWarning("%s %s: %s", qPrintable(name), qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return p.readAllStandardOutput() + p.readAllStandardError();
}

inline bool convert(const QStringList &args)
{
    int code = 0;
    run(QStringLiteral("convert"), args, &code);
    return code == 0;
}

inline QString identify(const QString &format, const QString &file)
{
    return QString::fromUtf8(run(QStringLiteral("identify"), {QStringLiteral("-format"), format, file})).trimmed();
}

// Number of differing pixels ("compare -metric AE"); -1 when the tool fails.
inline long long differingPixels(const QString &a, const QString &b)
{
    int code = 0;
    const QByteArray out = run(QStringLiteral("compare"),
                               {QStringLiteral("-metric"), QStringLiteral("AE"), a, b, QStringLiteral("null:")}, &code);
    if (code == 2)
        return -1;
    bool ok = false;
    const long long n = QString::fromUtf8(out).trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

inline QByteArray bytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace magick
