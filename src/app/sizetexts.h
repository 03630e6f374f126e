#pragma once
#include <QString>

namespace ModulF {

// A byte count as a short text: up to 1000 the rounded count and " b"; above
// that KB, MB or GB with two decimals. The unit is chosen by the decimal
// thresholds 1000, 1000000 and 1000000000 and divided by powers of 1024.
QString sizeFormatModifier(double bytes);

} // namespace ModulF
