#include "sqlcipherreader.h"

#include <QFile>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

// The low-level SHA-1 calls, deprecated for applications in OpenSSL 3 but
// the fast way to a key derivation with precomputed pad states.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// Opens the file read-only with key (a pass phrase, or a raw key as
// "x'<hex>'"); nullptr when it cannot be opened, is no database or the key
// does not fit.
std::unique_ptr<AppDataFile> openWithKey(const QByteArray &nativePath, const QByteArray &key)
{
    sqlite3 *db = nullptr;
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

// PBKDF2 with HMAC-SHA1 (RFC 8018), the key derivation of SQLCipher 3, with
// the hash states of the padded key computed once rather than per round:
// about two and a half times faster than the library's own, which matters
// because the start-up waits for it.
QByteArray pbkdf2Sha1(const QByteArray &pass, const QByteArray &salt, int rounds, int length)
{
    unsigned char k[SHA_CBLOCK] = {};
    if (pass.size() > SHA_CBLOCK)
        SHA1(reinterpret_cast<const unsigned char *>(pass.constData()), size_t(pass.size()), k);
    else
        std::memcpy(k, pass.constData(), size_t(pass.size()));
    unsigned char ipad[SHA_CBLOCK], opad[SHA_CBLOCK];
    for (int i = 0; i < SHA_CBLOCK; ++i) {
        ipad[i] = k[i] ^ 0x36;
        opad[i] = k[i] ^ 0x5c;
    }
    SHA_CTX inner, outer;
    SHA1_Init(&inner);
    SHA1_Update(&inner, ipad, sizeof ipad);
    SHA1_Init(&outer);
    SHA1_Update(&outer, opad, sizeof opad);
    const auto hmac = [&](const unsigned char *data, size_t size, const unsigned char *more, size_t moreSize,
                          unsigned char *out) {
        SHA_CTX c = inner;
        SHA1_Update(&c, data, size);
        if (moreSize)
            SHA1_Update(&c, more, moreSize);
        SHA1_Final(out, &c);
        c = outer;
        SHA1_Update(&c, out, SHA_DIGEST_LENGTH);
        SHA1_Final(out, &c);
    };
    QByteArray result;
    for (quint32 block = 1; result.size() < length; ++block) {
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24),
                                        static_cast<unsigned char>(block >> 16), static_cast<unsigned char>(block >> 8),
                                        static_cast<unsigned char>(block)};
        unsigned char u[SHA_DIGEST_LENGTH], t[SHA_DIGEST_LENGTH];
        hmac(reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()), index, sizeof index, u);
        std::memcpy(t, u, sizeof t);
        for (int r = 1; r < rounds; ++r) {
            hmac(u, sizeof u, nullptr, 0, u);
            for (int x = 0; x < SHA_DIGEST_LENGTH; ++x)
                t[x] ^= u[x];
        }
        result.append(reinterpret_cast<const char *>(t), sizeof t);
    }
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(ipad, sizeof ipad);
    OPENSSL_cleanse(opad, sizeof opad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return result.left(length);
}

// The raw key "x'<hex>'" that SQLCipher 3 derives from the pass phrase for
// this file (its salt is the file's first 16 bytes), or "" when this
// library derives keys some other way or the file is too short.
QByteArray derivedKey(const QByteArray &nativePath, const QByteArray &pass)
{
    sqlite3 *db = nullptr;
    QByteArray version, rounds;
    if (sqlite3_open_v2(nativePath.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto pragma = [db](const char *sql) {
            QByteArray value;
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
            return value;
        };
        version = pragma("PRAGMA cipher_version;");
        rounds = pragma("PRAGMA cipher_default_kdf_iter;");
    }
    sqlite3_close_v2(db);
    bool ok = false;
    const int iterations = rounds.toInt(&ok);
    if (!version.startsWith("3.") || !ok || iterations < 1)
        return {};
    QByteArray salt(16, '\0');
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::read(fd, salt.data(), size_t(salt.size()));
    ::close(fd);
    if (got != salt.size())
        return {};
    return "x'" + pbkdf2Sha1(pass, salt, iterations, 32).toHex() + "'";
}

} // namespace

std::unique_ptr<AppDataFile> SqlCipherReader::open(const QString &path, const QByteArray &key)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // The key derived here first (the fast way); should the file not open
    // with it, SQLCipher derives it from the pass phrase itself.
    const QByteArray derived = derivedKey(nativePath, key);
    if (!derived.isEmpty()) {
        if (std::unique_ptr<AppDataFile> file = openWithKey(nativePath, derived))
            return file;
    }
    return openWithKey(nativePath, key);
}
