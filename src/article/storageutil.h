#pragma once
#include <QDir>
#include <QString>

// Small helpers the storage sources share.
namespace ModulF::storage {

// Fills *error when the caller asked for a reason.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A path as the user's system writes it, for messages.
inline QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace ModulF::storage
