#pragma once
#include <QByteArray>
#include <QString>
#include <QtPlugin>

#include <memory>

// The seam to the reader of the encrypted connection-data database
// (resources/settings/appdata.db). The database engine lives in a plugin of
// its own (plugins/ beside the executable), loaded when a file is first
// read, so that the program starts without it.

// One opened file.
class AppDataFile
{
public:
    enum class Rows { Read, NoResultSet, Malformed };

    virtual ~AppDataFile() = default;
    // Reads every row of the query sql (one column): each row's number in
    // decimal digits without its first digit, appended to *digits in the
    // order of the rows. A row must hold a whole number of 0 to 15 digits,
    // else Malformed; a query that gives no result set is NoResultSet.
    virtual Rows digits(const char *sql, QString *digits) = 0;
};

// The plugin's root object.
class AppDataReader
{
public:
    virtual ~AppDataReader() = default;
    // Opens path read-only with key; nullptr when it cannot be opened, is no
    // database or the key does not fit.
    virtual std::unique_ptr<AppDataFile> open(const QString &path, const QByteArray &key) = 0;
};

#define VornaAppDataReader_iid "org.vorna.scribe.AppDataReader/1"
Q_DECLARE_INTERFACE(AppDataReader, VornaAppDataReader_iid)
