#pragma once
#include <QString>
#include <QtGlobal>

namespace ftp_functions {

// A byte count as a short text: up to 1000 the count and " bytes"; above that
// KB, MB or GB with two decimals (decimal thresholds, powers of 1024).
QString sizeFormatModifier(qint64 n);

} // namespace ftp_functions
