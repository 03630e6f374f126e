#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// Shared text helpers: hexadecimal digests, date-time forms, server quoting,
// site addresses, folder names, sizes, HTML tags and leads.
namespace ModulF {

// The number at the start of a text, else 0 (C locale): optional blanks, an
// optional sign, digits, and an optional decimal point with digits. The one
// place that reads a leading number; never call toInt() on a whole text where
// a leading number is meant.
double leadingNumber(QStringView text);
// The same number as a whole number: the fraction is dropped (towards zero)
// and a value outside the type's range is clamped to it.
qint64 leadingInt64(QStringView text);
int leadingInt(QStringView text);

// The value in hexadecimal, at least two digits (negative values as their 32-bit pattern).
QString hexabyte(int value);
// Two lower-case hexadecimal digits per byte.
QString doEnhex(const QByteArray &bytes);

// Date-time between the server's SQL form ("2008-05-07 09:30:00", toLocal
// true) and the local form ("7.5.2008 09:30:00", toLocal false).
QString prevedSQLaSK(const QString &dateTime, bool toLocal);

// Quotes (true) or unquotes (false) the double quote, the apostrophe and the
// asterisk as the server's tokens "<UVODZOVKY>", "<APOSTROF>", "<HVIEZDICKA>".
QString uprav(const QString &text, bool quote);

// Sort number of an SQL date-time: "2008-05-07 09:30:00" gives 20080507093000.
double prevedSQLcasdocisla(const QString &dateTime);

// From an address such as App.xs_adresa: mode 1 the host (without a port),
// mode 2 the FTP base folder, any other mode the site root ending in "/".
QString baseadresa(const QString &address, int mode);

// A plain lower-case folder name of US-ASCII characters. Never empty, ".",
// ".." or blank (a fallback "article-<time stamp>" is given then), no control
// characters, at most 200 characters. When the system's converters fail, the
// fallback is given and *problem gets the text to show (the caller shows it).
QString rusim_dia(const QString &text, QString *problem = nullptr);

// Kilobytes from bytes, rounded up.
qint64 bajtynakilobajty(qint64 bytes);

// The text without HTML tags.
QString rusimHTMLznacky(const QString &html);

// The lead made of an article body, at most App.xs_leadchars characters
// (300 when there is no application object).
QString priprav_uvodnytextakalead(const QString &body);
QString priprav_uvodnytextakalead(const QString &body, int leadChars);

// The text with each placeholder filled once: the text is read from left to
// right and every placeholder found (the first of the list that stands
// there, so "1XXX1" comes before "XXX") is replaced by its value; what a
// value brings in is never read as a placeholder.
QString fillPlaceholders(const QString &text, const QList<QPair<QString, QString>> &values);

} // namespace ModulF
