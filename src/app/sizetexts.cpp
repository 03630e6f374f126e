#include "sizetexts.h"

namespace ModulF {

QString sizeFormatModifier(double c)
{
    // Every comparison is strict; a count that is not a number fails them all.
    if (!(c > 1000.0))
        return QString::number(c, 'f', 0) + QStringLiteral(" b");
    if (c > 1000000000.0)
        return QString::number(c / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (c > 1000000.0)
        return QString::number(c / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    return QString::number(c / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

} // namespace ModulF
