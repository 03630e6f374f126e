#pragma once
#include <QHash>
#include <QString>

// The one table of user-visible texts, looked up by "Class.name" keys.
// Every text has its English default at its point of definition; a
// translation (or a test) may install overrides for any key.
namespace Texts {

// The text for key: the installed override when there is one, else the default.
QString get(const char *key, const char *englishDefault);
QString get(const QString &key, const QString &englishDefault);

// Replaces the override table (empty restores the English defaults).
void setOverrides(const QHash<QString, QString> &overrides);

// Every key looked up so far with its default (for listings and tests).
QHash<QString, QString> knownDefaults();

} // namespace Texts
