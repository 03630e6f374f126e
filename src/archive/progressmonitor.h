#pragma once
#include <QtGlobal>

// Receives the progress of one long archive operation as a fraction from 0 to 1.
// It is called synchronously from inside the operation, between two chunks.
class ProgressMonitor
{
public:
    virtual ~ProgressMonitor() = default;
    virtual void update(double fraction) = 0;
};

// Counts the units of work (bytes, plus one final unit) of one operation against
// its total and passes every new fraction on to the monitor it was made with.
// The monitor is referenced, not owned.
class ZipProgress
{
public:
    ZipProgress(quint64 total, ProgressMonitor *monitor);
    virtual ~ZipProgress() = default;

    // complete += n, then reports complete / total (capped at 1). Every call reports.
    virtual void increment(quint64 n);

    quint64 completed() const { return m_complete; }

    // The units the operation expects; compaction raises it before it moves data.
    quint64 total;

private:
    quint64 m_complete = 0;
    ProgressMonitor *m_monitor;
};
