#include "sqlcipherreader.h"

#include <QFile>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <cmath>

namespace {

class SqlCipherFile final : public AppDataFile
{
public:
    explicit SqlCipherFile(sqlite3 *db)
        : m_db(db)
    { }
    ~SqlCipherFile() override { sqlite3_close_v2(m_db); }

    Rows digits(const char *sql, QString *digits) override
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
            sqlite3_finalize(stmt);
            return Rows::NoResultSet;
        }
        Rows outcome = Rows::Read;
        constexpr qint64 largest = 999999999999999; // 15 digits
        while (true) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                outcome = Rows::Malformed;
                break;
            }
            qint64 value = -1;
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_INTEGER:
                value = sqlite3_column_int64(stmt, 0);
                break;
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(stmt, 0);
                if (std::isfinite(d) && d >= 0 && d <= double(largest) && std::floor(d) == d)
                    value = qint64(d);
                break;
            }
            default:
                break;
            }
            if (value < 0 || value > largest) {
                outcome = Rows::Malformed;
                break;
            }
            digits->append(QString::number(value).mid(1));
        }
        sqlite3_finalize(stmt);
        return outcome;
    }

private:
    sqlite3 *m_db;
};

} // namespace

std::unique_ptr<AppDataFile> SqlCipherReader::open(const QString &path, const QByteArray &key)
{
    sqlite3 *db = nullptr;
    const QByteArray nativePath = QFile::encodeName(path);
    const auto fail = [&db] {
        sqlite3_close_v2(db);
        return nullptr;
    };
    if (sqlite3_open_v2(nativePath.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail();
    if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK)
        return fail();
    // The key is only tried by the first statement: a wrong key or a file
    // that is no database fails here.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    return std::make_unique<SqlCipherFile>(db);
}
