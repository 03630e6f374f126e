#pragma once
#include "app.h"
#include "appfolder.h"
#include "articlesource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// An editor window as the storage sees it: a record, the text field's
// current HTML, the picture list's sources and a window number.
class FakeSource : public ArticleSource
{
public:
    ArticleRecord rec;
    QString html;
    QStringList pictures;
    int number = 1;
    QList<std::pair<int, int>> progress;

    ArticleRecord &record() override { return rec; }
    QString articleHtml() const override { return html; }
    QStringList pictureSources() const override { return pictures; }
    int windowNumber() const override { return number; }
    void storageProgress(int done, int total) override { progress.append({done, total}); }
    void setPictureSources(const QStringList &sources) override { pictures = sources; }

    // A record with languages sized like the application's.
    void sizeTo(qsizetype languages)
    {
        for (QStringList *list :
             {&rec.avar_titulka, &rec.avar_rubrika, &rec.avar_utext, &rec.avar_maintext, &rec.avar_keywords})
            list->resize(languages);
    }
};

// An application folder in a temporary folder, with our page templates.
struct TestAppFolder {
    QTemporaryDir dir;
    TestAppFolder()
    {
        Platform::setAppFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("resources/preview/data"));
        QDir(dir.path()).mkpath(QStringLiteral("articles"));
        copyTree(QStringLiteral(VORNA_SOURCE_DIR "/resources/preview/source"),
                 dir.filePath(QStringLiteral("resources/preview/source")));
    }
    static void copyTree(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        for (const QFileInfo &i : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (i.isDir())
                copyTree(i.filePath(), to + QLatin1Char('/') + i.fileName());
            else
                QFile::copy(i.filePath(), to + QLatin1Char('/') + i.fileName());
        }
    }
    QString path(const QString &rel) const { return dir.filePath(rel); }
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a tool that the test needs; a missing tool fails the test.
inline QString runTool(const QString &tool, const QStringList &args, int *exitCode = nullptr)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        qWarning("missing tool: %s", qPrintable(tool));
        if (exitCode)
            *exitCode = -2;
        return QString();
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1")); // small pictures: no thread start-up
    p.setProcessEnvironment(env);
    p.start(exe, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAll()).trimmed();
}
