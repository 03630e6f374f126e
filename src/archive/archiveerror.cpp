/*
 * Stores the kind and message; what() gives the same text as UTF-8.
 */
#include "archiveerror.h"

ArchiveError::ArchiveError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
{ }
