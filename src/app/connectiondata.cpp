#include "connectiondata.h"

#include "app.h"
#include "appdatareader.h"
#include "appfolder.h"
#include "programplugins.h"
#include "servicevalues.h"
#include "texts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace cesticka {

std::optional<QString> hijli(const QString &digits, const ServiceValues &values)
{
    QString s = digits;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char(' '));
    if (s.isEmpty())
        return QString();
    s.replace(values.separatorDigit2, values.separatorDigit1);
    const QStringList groups = s.split(values.separatorDigit1);
    const qint64 n = groups.size();
    QString result;
    result.reserve(groups.size());
    for (qint64 i = 0; i < n; ++i) {
        const QString &group = groups.at(i);
        if (group.size() > 15)
            return std::nullopt;
        qint64 number = 0; // at most 15 digits of a base up to 8: no overflow
        for (const QChar c : group) {
            const int d = c.unicode() - '0';
            if (d < 0 || d >= values.scrambleBase)
                return std::nullopt;
            number = number * values.scrambleBase + d;
        }
        const qint64 divisor = values.divisor(i, n);
        if (number % divisor != 0)
            return std::nullopt;
        const qint64 code = number / divisor;
        if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t ucs4 = char32_t(code);
        result += QString::fromUcs4(&ucs4, 1);
    }
    return result;
}

std::optional<QString> hijli(const QString &digits)
{
    return hijli(digits, ServiceValues::current());
}

} // namespace cesticka

namespace {

// What the file held, before decoding. Reading it touches nothing of the
// application object (nor the texts table), so it may run on any thread.
struct FileContent {
    enum class Outcome { Read, NoReader, NotOpened };
    Outcome outcome = Outcome::NotOpened;
    QString readerError;
    AppDataFile::Rows addressRows = AppDataFile::Rows::Read;
    AppDataFile::Rows accountRows = AppDataFile::Rows::Read;
    QString addressDigits;
    QString accountDigits;
};

// The database engine is a plugin, loaded when a file is first read.
const char *const kReaderPlugin = "vorna_appdata";

AppDataReader *reader(QString *error)
{
    return ProgramPlugins::get<AppDataReader>(kReaderPlugin, error);
}

// Opens and reads the file: plain data work (no Qt object is made), which
// may run on a worker thread.
FileContent readWith(AppDataReader *reader, const QString &path, const QByteArray &key)
{
    FileContent c;
    std::unique_ptr<AppDataFile> data = reader->open(path, key);
    if (!data)
        return c;
    c.outcome = FileContent::Outcome::Read;
    c.addressRows = data->digits("SELECT ae FROM adb", &c.addressDigits);
    if (c.addressRows != AppDataFile::Rows::Malformed)
        c.accountRows = data->digits("SELECT ae FROM adc", &c.accountDigits);
    return c;
}

FileContent readFile(const QString &path, const QByteArray &key)
{
    QString error;
    AppDataReader *r = reader(&error);
    if (!r) {
        FileContent c;
        c.outcome = FileContent::Outcome::NoReader;
        c.readerError = error;
        return c;
    }
    return readWith(r, path, key);
}

// The file as the read ahead found it: a changed file is read again.
struct Stamp {
    QString path;
    QByteArray key;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path, const QByteArray &key)
{
    const QFileInfo info(path);
    return Stamp{path, key, info.size(), info.lastModified()};
}

// The read ahead: readied (the file is there), then let go on a worker, its
// result kept until taken. The worker fills content and done under the
// mutex and looks at waiting; the rest is the main thread's.
struct ReadAhead {
    std::mutex mutex;
    bool readied = false;
    Stamp stamp;
    bool done = false;
    std::optional<FileContent> content;
    // Who waits for the worker to finish, on the main thread.
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    // Receives the worker's word on the main thread (made there, never
    // deleted: the worker may still finish as the run ends).
    QObject *mainThread = nullptr;
    // Last, so that it goes first: a run that ends while the file is read
    // waits here for the worker, before anything the worker writes goes.
    std::future<void> worker;

    bool underWay() const { return readied || worker.valid(); }
};

ReadAhead &readAhead()
{
    static ReadAhead r;
    return r;
}

// Runs on the main thread once the worker is done: those who waited go on.
void tellWaiting()
{
    ReadAhead &r = readAhead();
    decltype(r.waiting) waiting;
    {
        const std::lock_guard lock(r.mutex);
        waiting.swap(r.waiting);
    }
    for (const auto &[context, then] : waiting)
        if (context)
            then();
}

void work(const QString &path, const QByteArray &key)
{
    FileContent content = readFile(path, key);
    ReadAhead &r = readAhead();
    const std::lock_guard lock(r.mutex);
    r.content = std::move(content);
    r.done = true;
    if (!r.waiting.isEmpty())
        QMetaObject::invokeMethod(r.mainThread, &tellWaiting, Qt::QueuedConnection);
}

// What the read ahead found for this very file, taken once.
std::optional<FileContent> takeReadAhead(const QString &path, const QByteArray &key)
{
    ConnectionDataReadAhead::go();
    ReadAhead &r = readAhead();
    if (!r.worker.valid())
        return std::nullopt;
    r.worker.wait(); // the worker may still be reading
    const std::lock_guard lock(r.mutex);
    std::optional<FileContent> content = std::exchange(r.content, std::nullopt);
    if (!content || !(r.stamp == stampOf(path, key)))
        return std::nullopt;
    return content;
}

} // namespace

namespace ConnectionDataReadAhead {

void start()
{
    ReadAhead &r = readAhead();
    if (r.worker.valid()) {
        r.worker.wait(); // an earlier read, whose result goes
        r.worker = {};
    }
    const std::lock_guard lock(r.mutex);
    r.readied = QFileInfo(Platform::appPath(QStringLiteral("resources/settings/appdata.db"))).isFile();
    r.done = false;
    r.content.reset();
}

void go()
{
    ReadAhead &r = readAhead();
    if (!r.readied)
        return;
    r.readied = false; // (start() has waited for any earlier worker)
    const QString path = Platform::appPath(QStringLiteral("resources/settings/appdata.db"));
    const QByteArray key = ServiceValues::current().dataKeyText().toLatin1();
    // The plugin loads on the worker, with the file; only where it lies is
    // settled here. A missing one is told when the file is read for use.
    ProgramPlugins::locate(kReaderPlugin);
    if (!r.mainThread)
        r.mainThread = new QObject;
    {
        const std::lock_guard lock(r.mutex);
        r.stamp = stampOf(path, key);
        r.done = false;
        r.content.reset();
    }
    r.worker = std::async(std::launch::async, work, path, key);
}

void whenRead(QObject *context, std::function<void()> then)
{
    ReadAhead &r = readAhead();
    {
        const std::lock_guard lock(r.mutex);
        if (r.underWay() && !r.done) {
            r.waiting.append({QPointer<QObject>(context), std::move(then)});
            return;
        }
    }
    then();
}

} // namespace ConnectionDataReadAhead

QString App::stopar(QList<UserNotice> *problems)
{
    const auto report = [problems](const QString &text, bool beep) {
        if (problems)
            problems->append(UserNotice{text, beep});
    };
    const ServiceValues &values = ServiceValues::current();
    const QString separator = values.accountSeparator;

    const QString path = Platform::appPath(QStringLiteral("resources/settings/appdata.db"));
    if (!QFileInfo(path).isFile())
        return QString();

    const QByteArray key = values.dataKeyText().toLatin1();
    std::optional<FileContent> ahead = takeReadAhead(path, key);
    const FileContent content = ahead ? std::move(*ahead) : readFile(path, key);
    switch (content.outcome) {
    case FileContent::Outcome::NoReader:
        report(Texts::get("App.stopar_noreader", "The connection data cannot be read: its reader is missing.") + '\n'
                   + content.readerError,
               true);
        return QString();
    case FileContent::Outcome::NotOpened:
        return QString();
    case FileContent::Outcome::Read:
        break;
    }

    const auto failed = [&report]() {
        report(Texts::get("App.stopar", "stopar"), true);
        return QString();
    };

    QString addressDigits = content.addressDigits;
    switch (content.addressRows) {
    case AppDataFile::Rows::NoResultSet:
        addressDigits.clear();
        report(Texts::get("App.stopar_nil", "stopar.nil"), false);
        break;
    case AppDataFile::Rows::Malformed:
        return failed();
    case AppDataFile::Rows::Read:
        break;
    }

    QString accountDigits = content.accountDigits;
    switch (content.accountRows) {
    case AppDataFile::Rows::NoResultSet:
        accountDigits.clear();
        report(Texts::get("App.stopar_nil2", "stopar.nil2"), false);
        break;
    case AppDataFile::Rows::Malformed:
        return failed();
    case AppDataFile::Rows::Read:
        break;
    }

    const std::optional<QString> account = cesticka::hijli(accountDigits, values);
    if (!account)
        return failed();
    const QStringList fields = account->split(separator);
    xs_fmeno = fields.value(0);
    xs_fheslo = fields.value(1);

    const std::optional<QString> address = cesticka::hijli(addressDigits, values);
    if (!address)
        return failed();
    return *address;
}
