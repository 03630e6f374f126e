/*
 * Builds encrypted SQLite files for tests. scramble turns text into a digit string, rowsFor cuts
 * that string into numeric rows, asVariants wraps the rows, and writeDatabase inserts them one row
 * per statement. writeConnectionData runs these steps for two tables, using the key text from
 * ServiceValues.
 */
#include "appdatawriter.h"

#include <QFile>

// This has to be defined before sqlite3.h is included, so that the header declares sqlite3_key.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace AppDataWriter {

QString scramble(const QString &text, const ServiceValues &values)
{
    // toUcs4 counts a character outside the basic plane as one code, not as a surrogate pair, so
    // both n and the index given to divisor count code points.
    const QList<uint> codes = text.toUcs4();
    const qint64 n = codes.size();
    QString out;
    for (qint64 i = 0; i < n; ++i) {
        // A separator digit goes before every code after the first: odd i takes separatorDigit1
        // and even i takes separatorDigit2, so three codes give c0 d1 c1 d2 c2.
        if (i > 0)
            out += (i % 2) ? values.separatorDigit1 : values.separatorDigit2;
        // The code is widened to qint64 before the multiplication, and the product is written in
        // base scrambleBase.
        out += QString::number(qint64(codes.at(i)) * values.divisor(i, n), values.scrambleBase);
    }
    return out;
}

QList<qint64> rowsFor(const QString &digits, int sliceDigits)
{
    QList<qint64> rows;
    // The leading "1" keeps the zeros at the front of a slice: slice "0042" becomes 10042 rather
    // than 42. A 14-digit slice plus the "1" is 15 digits, which fits in qint64. The last slice
    // may be shorter.
    for (qsizetype at = 0; at < digits.size(); at += sliceDigits)
        rows << (QStringLiteral("1") + digits.mid(at, sliceDigits)).toLongLong();
    return rows;
}

QList<QVariant> asVariants(const QList<qint64> &rows)
{
    QList<QVariant> out;
    for (qint64 r : rows)
        out << QVariant(r);
    return out;
}

bool writeDatabase(const QString &path, const QString &key, const QList<Table> &tables, QString *error)
{
    // Any old file is removed first, so that CREATE TABLE does not meet an existing table and the
    // key applies to a new file.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    // On every failure the reason is taken from the handle when there is one, and the handle is
    // closed; sqlite3_close_v2 accepts a null handle.
    auto fail = [&](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "no database");
        sqlite3_close_v2(db);
        return false;
    };
    // encodeName gives the path in the file system's local 8-bit encoding.
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("open"));
    const QByteArray k = key.toUtf8();
    // The key has to be set before the first statement touches the database.
    if (sqlite3_key(db, k.constData(), int(k.size())) != SQLITE_OK)
        return fail(QStringLiteral("key"));
    for (const Table &t : tables) {
        // The column "ae" has no declared type, so each value keeps the storage class it was bound
        // with.
        const QByteArray create = "CREATE TABLE " + t.name.toUtf8() + " (ae)";
        if (sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(QStringLiteral("create"));
        const QByteArray insert = "INSERT INTO " + t.name.toUtf8() + " (ae) VALUES (?)";
        for (const QVariant &v : t.rows) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr) != SQLITE_OK)
                return fail(QStringLiteral("prepare"));
            // Any type that is not null, double or string goes through toLongLong, so ints and
            // bools are stored as INTEGER.
            if (v.isNull())
                sqlite3_bind_null(stmt, 1);
            else if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(stmt, 1, v.toDouble());
            else if (v.typeId() == QMetaType::QString) {
                const QByteArray s = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because s goes out of scope at the
                // end of this block.
                sqlite3_bind_text(stmt, 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
            } else
                sqlite3_bind_int64(stmt, 1, v.toLongLong());
            const int rc = sqlite3_step(stmt);
            // The statement is finalized before rc is checked, so a failed insert does not leave
            // it behind.
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                return fail(QStringLiteral("insert"));
        }
    }
    sqlite3_close_v2(db);
    return true;
}

bool writeConnectionData(const QString &path, const QString &address, const QString &user, const QString &password,
                         const ServiceValues &values, QString *error)
{
    const QString account = user + values.accountSeparator + password;
    // rowsFor uses its default of 14 digits per row for both tables.
    return writeDatabase(path, values.dataKeyText(),
                         {{QStringLiteral("adb"), asVariants(rowsFor(scramble(address, values)))},
                          {QStringLiteral("adc"), asVariants(rowsFor(scramble(account, values)))}},
                         error);
}

} // namespace AppDataWriter
