#pragma once
#include <QString>
#include <QtGlobal>

// What the FTP upload client tells the window that runs its job. The window
// (a QObject, normally the transfer window) implements this interface and is
// handed to the job as FtpUploadJob::statusokno; the client reaches it only
// through a guarded pointer, so the window may close while a job runs (its
// owner then aborts the client).
class FtpStatusWindow
{
public:
    virtual ~FtpStatusWindow() = default;

    // The status line ("Uploading picture" + " " + the local file's name).
    virtual void ftpStatusText(const QString &text) = 0;
    // The progress bar moves on by one step.
    virtual void ftpProgressStep() = 0;
    // The byte line of the file being sent (see ftp_functions::byteLine).
    virtual void ftpByteCount(qint64 sent, qint64 total) = 0;
    // The bytes of the whole job the server has taken so far (the files
    // stored before and the current one's), out of the bytes of all its files.
    virtual void ftpQueueBytes(qint64 sent, qint64 total)
    {
        Q_UNUSED(sent);
        Q_UNUSED(total);
    }
    // Every file was stored and the server said goodbye: called once per job.
    virtual void ftpAllSent() = 0;
    // The job ended without sending everything: cancelled by the user, or
    // failed with this message, which the window shows (the client shows
    // nothing itself).
    virtual void ftpStopped(bool cancelled, const QString &message)
    {
        Q_UNUSED(cancelled);
        Q_UNUSED(message);
    }
    // After a stop by the user (ftpStopped(true, ...)): the server did not
    // confirm the removal of the copy the upload left; text names it, and the
    // window adds it to what the stop showed.
    virtual void ftpCopyLeft(const QString &text) { Q_UNUSED(text); }
};
