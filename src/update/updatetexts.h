#pragma once
#include <QString>

// Texts of this library that several places show, each defined once.
namespace UpdateTexts {
QString msg_lognotwritten();
} // namespace UpdateTexts
