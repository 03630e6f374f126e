#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Frames the bytes of an FTP control connection into replies, without a
// socket: bytes go in as they arrive (split anywhere), complete replies come
// out in order.
//
// A line ends at CR LF, a bare LF or a bare CR; an LF that directly follows
// a CR belongs to that CR, even when it arrives in a later read. A reply is
// one line "nnn text" (or just "nnn"), or a multi-line reply from "nnn-" up
// to the first line that starts with the same code and a blank. A line
// without a code outside a multi-line reply is handed out as a stray line.
//
// A line longer than the line cap, or a reply whose text grows beyond the
// reply cap, is not FTP: the reader is then broken and takes nothing more;
// fault() says which cap was passed.
class FtpReplyReader
{
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024;

    struct Item {
        enum class Kind { Reply, StrayLine };
        Kind kind = Kind::Reply;
        int code = 0;    // the reply code; 0 for a stray line
        QByteArray line; // the final line, without its line end
        QByteArray text; // the whole reply as received, without the final line end
    };

    enum class Fault { None, LineTooLong, ReplyTooLong };

    explicit FtpReplyReader(qsizetype maxLineBytes = kMaxLineBytes, qsizetype maxReplyBytes = kMaxReplyBytes);

    // Takes the next bytes. False once the input is no longer FTP.
    bool feed(QByteArrayView bytes);

    bool hasItem() const { return !m_items.isEmpty(); }
    Item takeItem() { return m_items.takeFirst(); }
    bool isBroken() const { return m_broken; }
    Fault fault() const { return m_fault; }
    // Whether part of a line or of a multi-line reply is waiting for more bytes.
    bool isMidReply() const { return !m_line.isEmpty() || !m_multiCode.isEmpty(); }

    // Forgets every byte and reply not yet taken (the connection switches to TLS).
    void clear();

private:
    void endLine(const QByteArray &ending);

    qsizetype m_maxLine;
    qsizetype m_maxReply;
    QByteArray m_line;      // the line being read
    QByteArray m_multiCode; // the code of the open multi-line reply
    QByteArray m_reply;     // the open multi-line reply so far
    bool m_afterCr = false; // the last byte read was a CR that ended a line
    bool m_broken = false;
    Fault m_fault = Fault::None;
    void breakOn(Fault fault);
    QList<Item> m_items;
};
