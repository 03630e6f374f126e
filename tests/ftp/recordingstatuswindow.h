/*
 * Records each FTP client call on its status window in public lists and counters that a test
 * compares after a job; nothing here resets them.
 */
#pragma once
#include "ftp_functions.h"
#include "ftpstatuswindow.h"

#include <QObject>
#include <QStringList>

// A status window that records what the FTP client tells it.
class RecordingStatusWindow : public QObject, public FtpStatusWindow
{
    Q_OBJECT
public:
    void ftpStatusText(const QString &text) override { statusTexts << text; }
    void ftpProgressStep() override { ++progressSteps; }
    void ftpByteCount(qint64 sent, qint64 total) override
    {
        // Keeps the formatted line, e.g. "2048 B / 5000 B", beside the raw numbers.
        byteLines << ftp_functions::byteLine(sent, total);
        lastSent = sent;
        lastTotal = total;
    }
    void ftpAllSent() override { ++allSent; }
    void ftpStopped(bool wasCancelled, const QString &message) override
    {
        ++stopped;
        // Only the last stop's flag and message are kept.
        cancelled = wasCancelled;
        stopMessage = message;
    }
    void ftpCopyLeft(const QString &text) override { copiesLeft << text; }

    QStringList statusTexts;
    QStringList byteLines;
    int progressSteps = 0;
    // -1 until a byte count arrives, unlike a reported zero.
    qint64 lastSent = -1;
    qint64 lastTotal = -1;
    int allSent = 0;
    int stopped = 0;
    bool cancelled = false;
    QString stopMessage;
    QStringList copiesLeft;
};
