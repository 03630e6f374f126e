/*
 * Keeps one process-wide, mutex-guarded table of texts. Each lookup records its key with its
 * default and answers the installed override when there is one, so overrides can be replaced at
 * any time.
 */
#include "texts.h"

#include <QMutex>

namespace Texts {

namespace {
struct Table {
    QMutex lock;
    QHash<QString, QString> overrides;
    QHash<QString, QString> defaults;
};
Table &table()
{
    static Table t;
    return t;
}
} // namespace

QString get(const QString &key, const QString &englishDefault)
{
    Table &t = table();
    QMutexLocker guard(&t.lock);
    // Recorded on every lookup, so knownDefaults holds only keys asked for so far; a later lookup
    // of the same key with another default replaces the recorded one.
    t.defaults.insert(key, englishDefault);
    const auto it = t.overrides.constFind(key);
    return it != t.overrides.constEnd() ? *it : englishDefault;
}

QString get(const char *key, const char *englishDefault)
{
    return get(QString::fromUtf8(key), QString::fromUtf8(englishDefault));
}

void setOverrides(const QHash<QString, QString> &overrides)
{
    Table &t = table();
    QMutexLocker guard(&t.lock);
    t.overrides = overrides;
}

QHash<QString, QString> knownDefaults()
{
    Table &t = table();
    QMutexLocker guard(&t.lock);
    return t.defaults;
}

} // namespace Texts
