#pragma once
#include <QList>
#include <QString>
#include <QVariant>

#include "servicevalues.h"

// Writes site connection data files (appdata.db) the way the vendor's side
// does: the scrambling scheme in reverse, through SQLCipher's C API.
namespace AppDataWriter {

// The scrambled digit string of text (the reverse of cesticka::hijli). The
// two separator digits take turns, so both are exercised.
QString scramble(const QString &text, const ServiceValues &values);

// The row numbers that carry digits: each is the digit "1" followed by the
// next slice of at most sliceDigits digits (at most 14).
QList<qint64> rowsFor(const QString &digits, int sliceDigits = 14);

struct Table {
    QString name;
    QList<QVariant> rows; // qint64 → INTEGER, double → REAL, QString → TEXT, null → NULL
};

// A database at path (replaced when present) keyed with key, with one table
// of one column "ae" per entry. Returns false with a reason on failure.
bool writeDatabase(const QString &path, const QString &key, const QList<Table> &tables, QString *error = nullptr);

// The usual file: "adb" holds the scrambled address, "adc" the scrambled user
// name and password joined by the account separator.
bool writeConnectionData(const QString &path, const QString &address, const QString &user, const QString &password,
                         const ServiceValues &values, QString *error = nullptr);

QList<QVariant> asVariants(const QList<qint64> &rows);

} // namespace AppDataWriter
