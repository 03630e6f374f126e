#pragma once
#include <QString>
#include <stdexcept>

// The one error type of the attachment archive and its byte streams. Every
// operation that fails throws it; the message is ready to be shown to the user.
class ArchiveError : public std::runtime_error
{
public:
    enum class Kind {
        NoFile,  // no file was given
        Format,  // the archive is not a ZIP file, is damaged or uses a feature we do not read
        Io,      // the file system refused a read or a write, or a file ended early
        Limit,   // the result would not fit the ZIP fields (4 GiB, 65,535 entries)
        Refused, // the request itself cannot be carried out (bad name, entry no longer in the archive)
        Busy,    // another running program is writing the archive; the archive was left as it is
        Changed, // the file is not the one this object read (another program wrote it); nothing was written
        Repaired, // the file had to be repaired first and that removed something (the message says what);
                  // the change asked for was not made
    };

    ArchiveError(Kind kind, const QString &message);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
