#pragma once
#include <QString>
#include <optional>

struct ServiceValues;

// The descrambler of the site connection data (resources/settings/appdata.db).
// App::stopar() reads the file with it.
namespace cesticka {

// Turns a scrambled digit string back into text: spaces and line ends are
// ignored; the groups between separator digits, read in the scheme's base
// and divided by their divisors, are the character codes. An empty input
// gives "". Malformed input (a character that is not a digit of the base,
// more than 15 digits in a group, a quotient that is not whole, a code
// that is not a character) gives nullopt.
std::optional<QString> hijli(const QString &digits);
std::optional<QString> hijli(const QString &digits, const ServiceValues &values);

} // namespace cesticka

// Reading the connection data file ahead of its first use. The file is
// keyed with a slow key derivation, so the start-up has it read on a worker
// thread while Qt starts; App::stopar() then takes what was read, unless
// the file changed meanwhile.
namespace ConnectionDataReadAhead {

// Starts reading the file of the application folder on a worker thread
// (callable before the application object exists). Does nothing when there
// is no file.
void start();

} // namespace ConnectionDataReadAhead
