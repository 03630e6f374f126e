// The libraries form layers: each folder under src/ may include headers of
// (and link) only the libraries its row below names. The rule is read from
// the include lines and the CMakeLists.txt of every folder, so a new folder
// or a new include is checked without anyone remembering to.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QString kSrc = QStringLiteral(VORNA_SOURCE_DIR "/src");

// Libraries, lowest first, with what each may use. "headless" stands for
// the libraries that show no window. The program (the files directly in
// src/) uses the shell only.
struct Layer {
    const char *library;
    QStringList uses;
    // A plugin the program loads at first use: it may include app's
    // interface headers but links no library of ours, and only plugins use
    // the heavy engines (QtWebEngine, SQLCipher) that start-up does without.
    bool plugin = false;
};

const QStringList &headless()
{
    static const QStringList h{"platform", "app", "archive", "editor_field", "ftp", "article"};
    return h;
}

const QList<Layer> &layers()
{
    static const QList<Layer> table = [] {
        const QStringList h = headless();
        return QList<Layer>{
            {"platform", {}},
            {"app", {"platform"}},
            // plugins the program loads at first use: they use app's interface headers only
            {"viewers", {"app"}, true},
            {"appdata", {"app"}, true},
            {"archive", {"platform", "app"}},
            {"editor_field", {"platform", "app"}},
            {"ftp", {"platform", "app", "archive"}},
            {"article", {"platform", "app", "archive", "editor_field"}},
            // window libraries
            {"imaging", h},
            {"editor_window", h + QStringList{"imaging"}},
            {"preferences", h},
            {"update", h},
            {"transfer", h + QStringList{"ftp"}},
            {"articles_list", h + QStringList{"editor_window", "imaging", "preferences", "update", "transfer"}},
            {"shell",
             h + QStringList{"imaging", "editor_window", "preferences", "update", "transfer", "articles_list"}},
            {"executable", {"shell"}},
        };
    }();
    return table;
}

const Layer *layerOf(const QString &library)
{
    for (const Layer &l : layers())
        if (QLatin1String(l.library) == library)
            return &l;
    return nullptr;
}

// src/editor/field -> editor_field; files directly in src/ -> executable.
QString libraryOfFile(const QString &path)
{
    const QString rel = QDir(kSrc).relativeFilePath(QFileInfo(path).absolutePath());
    return rel == QLatin1String(".") ? QStringLiteral("executable")
                                     : QString(rel).replace(QLatin1Char('/'), QLatin1Char('_'));
}

QStringList sourceFiles()
{
    QStringList files;
    QDirIterator it(kSrc, {"*.h", "*.hpp", "*.cpp", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Header file name -> the libraries that have a header of that name.
QHash<QString, QStringList> headerOwners()
{
    QHash<QString, QStringList> owners;
    for (const QString &f : sourceFiles()) {
        if (f.endsWith(".h") || f.endsWith(".hpp")) {
            QStringList &list = owners[QFileInfo(f).fileName()];
            const QString lib = libraryOfFile(f);
            if (!list.contains(lib))
                list << lib;
        }
    }
    return owners;
}

// Headers of the engines that only plugins use.
bool isEngineHeader(const QString &include)
{
    return include.startsWith(QLatin1String("QWebEngine")) || include.startsWith(QLatin1String("QtWebEngine"))
           || include == QLatin1String("sqlite3.h") || include.startsWith(QLatin1String("sqlcipher/"));
}

QStringList includesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable file>")};
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    QStringList names;
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = include.globalMatch(text); m.hasNext();)
        names << m.next().captured(1);
    return names;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT
private slots:
    // The table itself has no cycle: every library uses only libraries above it in the table.
    void tableIsLayered()
    {
        QStringList seen;
        for (const Layer &l : layers()) {
            for (const QString &u : l.uses)
                QVERIFY2(seen.contains(u), qPrintable(QString("%1 uses %2, which is not below it").arg(l.library, u)));
            seen << QLatin1String(l.library);
        }
    }

    // Every folder under src/ with sources is a library of the table.
    void everyFolderHasARow()
    {
        QStringList unknown;
        for (const QString &f : sourceFiles()) {
            const QString lib = libraryOfFile(f);
            if (!layerOf(lib) && !unknown.contains(lib))
                unknown << lib;
        }
        QVERIFY2(unknown.isEmpty(),
                 qPrintable("folders missing from the layer table in tests/layers: " + unknown.join(", ")));
    }

    // A header name belongs to one library, so that an include names one library.
    void headerNamesAreUnique()
    {
        const auto owners = headerOwners();
        QStringList clashes;
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            if (it.value().size() > 1)
                clashes << it.key() + " (" + it.value().join(", ") + ")";
        clashes.sort();
        QVERIFY2(clashes.isEmpty(), qPrintable("header in more than one library: " + clashes.join("; ")));
    }

    void includesFollowTheLayers_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &f : sourceFiles())
            QTest::newRow(qPrintable(QDir(kSrc).relativeFilePath(f))) << f;
    }

    void includesFollowTheLayers()
    {
        QFETCH(QString, file);
        static const auto owners = headerOwners();
        const QString lib = libraryOfFile(file);
        const Layer *layer = layerOf(lib);
        if (!layer)
            QSKIP("folder without a row: reported by everyFolderHasARow");
        QStringList wrong;
        for (const QString &inc : includesOf(file)) {
            const QString name = QFileInfo(inc).fileName();
            if (!layer->plugin && isEngineHeader(inc))
                wrong << inc + " (only a plugin uses it)";
            const QStringList libs = owners.value(name);
            if (libs.isEmpty() || libs.contains(lib))
                continue; // Qt, the system, generated files, or our own library
            for (const QString &other : libs)
                if (!layer->uses.contains(other))
                    wrong << QString("%1 (%2)").arg(inc, other);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 may not include: %2").arg(lib, wrong.join(", "))));
    }

    // The libraries a folder's CMakeLists.txt links follow the same table.
    void linksFollowTheLayers_data()
    {
        QTest::addColumn<QString>("file");
        QDirIterator it(kSrc, {"CMakeLists.txt"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &f : files)
            QTest::newRow(qPrintable(QDir(kSrc).relativeFilePath(f))) << f;
    }

    void linksFollowTheLayers()
    {
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // vorna_library(<name> LIBS ...), vorna_plugin(<name> LIBS ...) and target_link_libraries(vorna_<name> ...)
        static const QRegularExpression call(QStringLiteral("(?:vorna_(?:library|plugin)\\s*\\(\\s*(\\w+)|"
                                                            "target_link_libraries\\s*\\(\\s*vorna_(\\w+))([^)]*)\\)"));
        static const QRegularExpression lib(QStringLiteral("\\bvorna_(\\w+)"));
        static const QRegularExpression engine(QStringLiteral("Qt6::WebEngine\\w*|Qt::WebEngine\\w*|SQLCIPHER"));
        QStringList wrong;
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const auto c = m.next();
            const QString name = c.captured(1).isEmpty() ? c.captured(2) : c.captured(1);
            const Layer *layer = layerOf(name);
            if (!layer) {
                wrong << name + " (no row in the table)";
                continue;
            }
            if (c.captured(0).startsWith(QLatin1String("vorna_plugin")) && !layer->plugin)
                wrong << name + " (a plugin not marked so in the table)";
            if (c.captured(0).startsWith(QLatin1String("vorna_library")) && layer->plugin)
                wrong << name + " (a plugin in the table)";
            if (!layer->plugin)
                for (auto e = engine.globalMatch(c.captured(3)); e.hasNext();)
                    wrong << QString("%1 -> %2 (only a plugin links it)").arg(name, e.next().captured(0));
            if (layer->plugin) {
                // A plugin linking a library of ours would hold a second copy of its state.
                for (auto l = lib.globalMatch(c.captured(3)); l.hasNext();)
                    wrong << QString("%1 -> vorna_%2 (a plugin links Qt and its engine only)")
                                 .arg(name, l.next().captured(1));
                continue;
            }
            // ${vorna_all_libs}: the shell's list of every library, checked by its row.
            for (auto l = lib.globalMatch(c.captured(3)); l.hasNext();) {
                const QString used = l.next().captured(1);
                if (used != QLatin1String("all_libs") && !layer->uses.contains(used))
                    wrong << QString("%1 -> vorna_%2").arg(name, used);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable("links against the layers: " + wrong.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
