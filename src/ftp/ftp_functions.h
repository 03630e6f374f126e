#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <optional>

class QHostAddress;
class socket_data;

// Free helpers of the FTP upload client: pacing constants, the passive-port
// parser, the remote file names of an article's files and the listing parser.
namespace ftp_functions {

// The paced upload sends pieces of at most this many bytes ...
inline constexpr qint64 kUploadPieceBytes = 2048;
// ... and the next piece this long after the previous one was completely sent
// (so never more than 20480 bytes per second).
inline constexpr std::chrono::milliseconds kUploadPieceInterval{100};

// The separator after every field of a listing record.
inline constexpr char kListFieldSeparator[] = "/::/::/";

// The data port of a passive-mode reply, "227 Entering Passive Mode
// (h1,h2,h3,h4,p1,p2)": p1 * 256 + p2. Replies without parentheses are read
// from their six comma-separated numbers. Returns -1 when the reply holds no
// usable port.
int forData_getListPort(const QString &replyLine);

// The argument of an active-mode PORT command for address:port: the address
// with "," for ".", then "," + port / 256 + "," + port % 256. A blank address
// or "0.0.0.0" stands for "127,0,0,1". Empty when the address is not IPv4.
QString portArgument(const QString &address, int port);

// Active mode: makes the data connection listen on the control connection's
// local address, on a port from 1024 to 1123 (a random one first, then the
// next free one), for a connection from server; returns the PORT argument
// for it, or an empty string when no port could be taken or the address is
// not IPv4.
QString forData_setActPort(const QHostAddress &localAddress, const QHostAddress &server, const QString &peerName,
                           socket_data &data);

// The size a 150 reply announces ("... (1234 bytes)."), or -1 when it names none.
qint64 announcedSize(const QString &replyLine);

// The folder a 257 reply names: the text between its first two double
// quotes, with a doubled quote read as one; empty when it names none.
QString quotedPath(const QString &replyLine);

// Whether text holds a CR, LF or NUL (which would split or end an FTP command).
bool hasCommandBreak(const QString &text);

// The number at the start of text (C locale, as ModulF::leadingInt64 reads
// it: 0 when the text does not begin with one), or nothing when that number
// does not fit a 64-bit integer. The two extreme values count as out of
// range too, so that a caller may add or subtract one.
std::optional<qint64> leadingNumberInRange(QStringView text);

// The attachment number of a numbered attachment: every "articlefiles" and
// every extension removed, the leading number of the rest ("0" when none);
// an empty string when that number is out of range.
QString a_orezmeno(const QString &name, const QString &extension);

// The remote file name (relative to the remote base folder) under which the
// site keeps an article file with this local name, for the article's online
// number n; an empty string when the name matches none of the naming rules
// or carries a number out of range.
QString remoteFileName(const QString &localName, qint64 n);

// The byte line of the progress page: "<sent> B / <total> B".
QString byteLine(qint64 sent, qint64 total);

// The line end of a listing: whichever of CR LF, LF and CR occurs most often
// (a CR LF counts once, not as a CR and an LF); a tie goes to the one the text
// ends with, else to CR LF, then LF, then CR.
QString listingLineEnd(const QString &text);

// Parses a Unix-style long listing into listing records (kind, size,
// permissions, name, date, owner, group, each followed by the separator).
// Summary lines ("total ...") and blank lines give no record, nor do lines in
// which no English month abbreviation occurs. Lines end in the listing's line
// end (listingLineEnd); an entry whose name holds a CR or LF besides gives no
// record, and only that entry is left out.
QStringList f_file_list_maker(const QByteArray &listing);

} // namespace ftp_functions
