#pragma once
#include <QString>
#include <functional>
#include <optional>

class QObject;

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
// keyed with a slow key derivation and its reader is a plugin of its own;
// the first window needs neither. So the start-up readies the read as the
// program starts (a look at whether the file is there, nothing more) and
// lets it go once that window is on screen, on a worker thread.
// App::stopar() then takes what was read, unless the file changed meanwhile.
namespace ConnectionDataReadAhead {

// Readies the read of the file of the application folder when there is one
// (callable before the application object exists); nothing is read yet.
void start();

// Lets the readied read go: on a worker thread, which loads the database
// plugin and reads the file (the first window is on screen, or what it
// reads is wanted now). Asking for the result (App::stopar) lets it go too.
void go();

// Calls then on the main thread once the read ahead has finished: at once
// when none is under way or it is done already, else from the event loop
// (not at all when context is gone by then).
void whenRead(QObject *context, std::function<void()> then);

} // namespace ConnectionDataReadAhead
