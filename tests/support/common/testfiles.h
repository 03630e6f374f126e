#pragma once
// Files a test lays out in its temporary application folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QtTest>

namespace TestFiles {

// Writes bytes to path, making the folders on the way.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The program's own resources folder, as installed, copied into appFolder.
inline void copyResources(const QString &appFolder)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-r"), QStringLiteral(VORNA_SOURCE_DIR "/resources"), appFolder + QStringLiteral("/")});
    QVERIFY(copy.waitForFinished() && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0);
}

} // namespace TestFiles
