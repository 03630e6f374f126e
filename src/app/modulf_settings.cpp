/*
 * Reads and writes the two plain-text settings files in the application's resources/settings
 * folder. settingsread maps the fourteen lines of settings.txt onto App fields through applyLines,
 * and writes them back through composeLines. rubrikyread merges rubriky.txt into App::rubriky and
 * sorts the list. Every read goes through readLines, which rejects a file rather than replacing
 * its characters, and every write goes through writeAtomically, so a failed write leaves the old
 * file in place. g_columnsUnreadable carries the outcome of the last columns read to the next
 * columns save, so that guard only acts once a read has run in this run.
 */
#include "modulf_settings.h"

#include "app.h"
#include "appfolder.h"
#include "screenmetrics.h"
#include "texthelpers.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace ModulF {

namespace {

// True when the columns file existed at the last read but could not be read.
bool g_columnsUnreadable = false;

QString settingsFolder()
{
    // Both the resources folder and its settings subfolder must already exist, since nothing here
    // creates them. An empty result makes both file paths empty, and the callers then skip reading
    // and writing.
    const QString resources = Platform::appPath(QStringLiteral("resources"));
    const QString settings = resources + QStringLiteral("/settings");
    if (!QFileInfo(resources).isDir() || !QFileInfo(settings).isDir())
        return QString();
    return settings;
}

QString readFailed(const QString &path, const QString &reason)
{
    // Every read failure uses this one text. The reason is either Qt's error string or one of the
    // localized causes given in readLines.
    return Texts::get("ModulF.settingsunreadable",
                      "The file %1 could not be read: %2. It stays as it is and is not written at quit.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString writeFailed(const QString &path, const QString &reason)
{
    return Texts::get("ModulF.settingsnotsaved", "The file %1 could not be written: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

// The whole file split into lines; accepts LF, CRLF and CR. nullopt (and
// *error) when the file cannot be read or is not UTF-8 text: its characters
// are never replaced, as a write-back would then damage it for good.
std::optional<QStringList> readLines(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = readFailed(path, f.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // readAll can stop early on an I/O error, so error() is checked to keep a partial read from
    // being taken as the whole file.
    if (f.error() != QFileDevice::NoError) {
        *error = readFailed(path, f.errorString());
        return std::nullopt;
    }
    if (bytes.contains('\0')) {
        *error = readFailed(path, Texts::get("ModulF.settingsnul", "it holds NUL bytes"));
        return std::nullopt;
    }
    // The decoder does not fail on invalid UTF-8. It only sets hasError(), so the check right
    // after this decode is what rejects the file.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        *error = readFailed(path, Texts::get("ModulF.settingsnotutf8", "it is not UTF-8 text"));
        return std::nullopt;
    }
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    // Example: "a\r\nb\n" splits into "a", "b" and "", and the trailing "" is dropped below,
    // giving two lines. An empty file gives one empty line, which the size > 1 test keeps.
    QStringList lines = text.split(lineEnd);
    // A final line end does not start another line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Replaces the file at path by text in one step: the old file stays when
// anything fails. New files are owner-only.
bool writeAtomically(const QString &path, const QString &text, QString *error)
{
    // QSaveFile writes to a temporary file and replaces path only at commit(), so the file at path
    // is never half-written.
    QSaveFile f(path);
    // Unbuffered, so that a failing write is seen by write() and not lost in a final flush.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = writeFailed(path, f.errorString());
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    // errno is cleared first so that a nonzero value after write() comes from this write and not
    // from an earlier call.
    errno = 0;
    if (f.write(bytes) != bytes.size()) {
        // The system's reason (a full disk, a file-size limit), where Qt has none.
        const int reason = errno;
        *error = writeFailed(path, reason ? qt_error_string(reason) : f.errorString());
        // Discards the temporary file; the file at path stays unchanged.
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *error = writeFailed(path, f.errorString());
        return false;
    }
    return true;
}

// A value written into a line: it must not carry a line end.
QString oneLine(QString value)
{
    // Line ends are removed, not replaced, so "a\r\nb" becomes "ab". A value therefore never
    // spills into the next line and shifts the meaning of every later line.
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

bool isBlank(const QString &s)
{
    return s.trimmed().isEmpty();
}

void applyLines(App &app, const QStringList &lines)
{
    auto line = [&lines](int number) { return lines.value(number - 1); };

    app.xs_fullname = line(1);
    app.xs_login = line(2);
    app.xs_heslo = line(3);

    const QString root = line(4);
    // A blank or relative root falls back to an articles folder beside the application, created
    // here, but only when the application folder is writable. Otherwise xs_clankyroot keeps its
    // current value.
    if (!isBlank(root) && QDir::isAbsolutePath(root)) {
        app.xs_clankyroot = root;
    } else if (QFileInfo(Platform::appFolder()).isWritable()) {
        const QString articles = Platform::appPath(QStringLiteral("articles"));
        QDir().mkpath(articles);
        app.xs_clankyroot = articles;
    }

    if (!line(5).isEmpty())
        app.xs_weblangs = line(5).split(QLatin1Char('/'));
    app.xs_sellang = line(6);
    // Any text but "html" (in any case), an empty line included, selects the styled display.
    app.xs_displayhtml = line(7).compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;

    // A width below 1 would break every picture export: keep the width (400 at start-up).
    const int picWidth = leadingInt(line(8));
    if (picWidth >= 1)
        app.xs_picwidth = picWidth;
    else if (app.xs_picwidth < 1)
        app.xs_picwidth = 400;

    const QStringList win = line(9).split(QLatin1Char('x'));
    if (win.size() >= 4) {
        const QRect avail = ScreenMetrics::instance().availableGeometry();
        const int screenHeight = ScreenMetrics::instance().screenGeometry().height();
        const int v1 = leadingInt(win.at(0));
        const int v2 = leadingInt(win.at(1));
        const int v3 = leadingInt(win.at(2));
        const int v4 = leadingInt(win.at(3));
        // Each value is checked on its own, so an out-of-range field is skipped while the others
        // still apply. The width must exceed 700 and the height 500, and both must stay below the
        // available area.
        if (v1 > 700 && v1 < avail.width())
            app.xs_defwinwidth = v1;
        if (v2 > 500 && v2 < avail.height())
            app.xs_defwinheight = v2;
        if (v3 >= 0 && v3 < avail.width())
            app.xs_defwinleft = v3;
        // Example: on a 1080-pixel screen with 1040 available, the reserved bars take 40 pixels,
        // so the top must lie between 41 and 1039.
        if (v4 > screenHeight - avail.height() && v4 < avail.height())
            app.xs_defwintop = v4;
        if (win.size() >= 8) {
            const int s1 = leadingInt(win.at(4));
            const int s2 = leadingInt(win.at(5));
            const int s3 = leadingInt(win.at(6));
            // The first three splitter sizes apply together or not at all. The fourth has no range
            // check and comes along when the first three pass.
            if (s1 > 100 && s2 > 120 && s3 > 100) {
                app.xs_defspliter1 = s1;
                app.xs_defspliter2 = s2;
                app.xs_defspliter3 = s3;
                app.xs_defspliter4 = leadingInt(win.at(7));
            }
        }
    }

    // An empty line 10 holds no field.
    if (!line(10).isEmpty()) {
        const QStringList list = line(10).split(QLatin1Char('x'));
        // Up to four sizes fill xs_cwin_rozmery in order, and a fifth field sets the list mode.
        // With fewer fields, the rest of the array keeps its values.
        for (int k = 0; k < 4 && k < list.size(); ++k)
            app.xs_cwin_rozmery[size_t(k)] = leadingInt(list.at(k));
        if (list.size() >= 5)
            app.xs_cwin_listmode = leadingInt(list.at(4));
    }

    // Only "nogorila" (in any case) sets the flag; an empty line clears it.
    app.xs_bezgoril = line(11).compare(QLatin1String("nogorila"), Qt::CaseInsensitive) == 0;
    if (!isBlank(line(12)))
        app.xs_proxyaddress = line(12);
    const int port = leadingInt(line(13));
    // A port outside 1 to 65535 keeps the current port. composeLines writes such a port as an
    // empty line, which the next read also ignores.
    if (port >= 1 && port <= 65535)
        app.xs_proxyport = port;
    const int lead = leadingInt(line(14));
    if (lead > 0)
        app.xs_leadchars = lead;
}

// Builds the fourteen lines in the order applyLines reads them, with line ends stripped from every
// text value so that no field can move to another line.
QString composeLines(const App &app)
{
    QStringList langs;
    // Each code is stripped of line ends separately before the codes are joined with '/'.
    for (const QString &code : app.xs_weblangs)
        langs << oneLine(code);
    const auto num = [](qint64 v) { return QString::number(v); };
    const QStringList win = {num(app.xs_defwinwidth), num(app.xs_defwinheight), num(app.xs_defwinleft),
                             num(app.xs_defwintop),   num(app.xs_defspliter1),  num(app.xs_defspliter2),
                             num(app.xs_defspliter3), num(app.xs_defspliter4)};
    const QStringList list = {num(app.xs_cwin_rozmery[0]), num(app.xs_cwin_rozmery[1]), num(app.xs_cwin_rozmery[2]),
                              num(app.xs_cwin_rozmery[3]), num(app.xs_cwin_listmode)};
    const QString proxy = oneLine(app.xs_proxyaddress);
    // A null article root is written as an empty line, which makes the next read fall back to the
    // articles folder. Any other root is written as an absolute path.
    const QStringList lines = {
        oneLine(app.xs_fullname),
        oneLine(app.xs_login),
        oneLine(app.xs_heslo),
        oneLine(app.xs_clankyroot.isNull() ? QString() : QDir(app.xs_clankyroot).absolutePath()),
        langs.join(QLatin1Char('/')),
        oneLine(app.xs_sellang),
        app.xs_displayhtml ? QStringLiteral("html") : QStringLiteral("styled"),
        num(app.xs_picwidth),
        win.join(QLatin1Char('x')),
        list.join(QLatin1Char('x')),
        app.xs_bezgoril ? QStringLiteral("nogorila") : QString(),
        isBlank(proxy) ? QString() : proxy,
        (app.xs_proxyport >= 1 && app.xs_proxyport <= 65535) ? num(app.xs_proxyport) : QString(),
        app.xs_leadchars > 0 ? num(app.xs_leadchars) : QString(),
    };
    // Every line ends with "\n", the last one too, so readLines drops the trailing empty entry and
    // gets exactly fourteen lines back.
    QString text;
    for (const QString &l : lines)
        text += l + QLatin1Char('\n');
    return text;
}

} // namespace

QString settingsFilePath()
{
    const QString folder = settingsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/settings.txt");
}

QString columnsFilePath()
{
    const QString folder = settingsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/rubriky.txt");
}

bool settingsread(bool save, QString *error)
{
    // scratch lets a caller pass nullptr for error, while the code below always writes through
    // err.
    QString scratch;
    QString &err = error ? *error : scratch;
    err.clear();
    App &app = App::instance();
    const QString path = settingsFilePath();
    if (save) {
        // With no settings folder, a save counts as success and nothing is written; the columns
        // file is never written by this call.
        if (path.isEmpty())
            return true;
        return writeAtomically(path, composeLines(app), &err);
    }
    bool ok = true;
    if (!path.isEmpty()) {
        if (!QFileInfo::exists(path)) {
            app.settingsLoaded = true; // nothing stored yet: the next write creates the file
        } else if (const auto lines = readLines(path, &err)) {
            applyLines(app, *lines);
            app.settingsLoaded = true;
        } else {
            ok = false;
        }
    }
    // The columns file is read even when the settings read failed. Its message is appended on a
    // line of its own after any settings message.
    QString columnsError;
    if (!rubrikyread(false, &columnsError)) {
        ok = false;
        err = err.isEmpty() ? columnsError : err + QLatin1Char('\n') + columnsError;
    }
    return ok;
}

bool rubrikyread(bool save, QString *error)
{
    QString scratch;
    QString &err = error ? *error : scratch;
    err.clear();
    App &app = App::instance();
    const QString path = columnsFilePath();
    // A missing settings folder counts as success for both reading and saving.
    if (path.isEmpty())
        return true;
    if (save) {
        if (g_columnsUnreadable && QFileInfo::exists(path))
            return true; // kept as it was, as the read said
        QString text;
        // Each entry becomes one line with its line ends removed; an empty list writes an empty
        // file.
        for (const QString &entry : app.rubriky)
            text += oneLine(entry) + QLatin1Char('\n');
        return writeAtomically(path, text, &err);
    }
    if (!QFileInfo::exists(path)) {
        // The flag is reset so that a later save may create the file.
        g_columnsUnreadable = false;
        app.columnsLoaded = true; // nothing stored yet: the next write creates the file
        return true;
    }
    const auto lines = readLines(path, &err);
    if (!lines) {
        // Records the failure so that a save later in this run leaves the existing file alone
        // instead of replacing its entries with the list in memory.
        g_columnsUnreadable = true;
        return false;
    }
    g_columnsUnreadable = false;
    app.columnsLoaded = true;
    // Lines are merged into the entries already in App::rubriky, not put in their place. Blank
    // lines and "--" are skipped, and a line equal to an entry when case is ignored is dropped:
    // "Sport" is not added when "sport" is there. A new line is kept as written, surrounding
    // spaces included.
    for (const QString &line : *lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("--"))
            continue;
        const bool known = std::any_of(app.rubriky.cbegin(), app.rubriky.cend(), [&line](const QString &entry) {
            return entry.compare(line, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            app.rubriky.append(line);
    }
    if (!app.rubriky.isEmpty()) {
        // Entries are sorted ignoring case first, and entries that tie are ordered
        // case-sensitively, so "Abc" comes before "abc" and "abc" before "b".
        std::stable_sort(app.rubriky.begin(), app.rubriky.end(), [](const QString &a, const QString &b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
    }
    return true;
}

} // namespace ModulF
