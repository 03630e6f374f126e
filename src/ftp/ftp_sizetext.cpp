/*
 * Formats a byte count for display: decimal thresholds pick the unit, and powers of 1024 divide.
 */
#include "ftp_sizetext.h"

namespace ftp_functions {

QString sizeFormatModifier(qint64 n)
{
    if (n <= 1000)
        return QString::number(n) + QStringLiteral(" bytes");
    const double c = double(n);
    // Example: 1500000 passes 1000000 but not 1000000000, so 1500000 / 1048576 shows as "1.43 MB".
    if (n > 1000000000)
        return QString::number(c / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (n > 1000000)
        return QString::number(c / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    return QString::number(c / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

} // namespace ftp_functions
