#include "progressmonitor.h"

#include <algorithm>

ZipProgress::ZipProgress(quint64 totalUnits, ProgressMonitor *monitor)
    : total(totalUnits)
    , m_monitor(monitor)
{ }

void ZipProgress::increment(quint64 n)
{
    m_complete += n;
    if (!m_monitor)
        return;
    const double fraction = total == 0 ? 1.0 : double(m_complete) / double(total);
    // A file that grows between counting and writing could push the share past 1.
    m_monitor->update(std::min(fraction, 1.0));
}
