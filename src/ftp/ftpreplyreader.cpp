/*
 * Splits the bytes of an FTP control connection into lines, and the lines into replies. feed()
 * scans each chunk for line ends and carries a partial line in m_line, and a pending CR in
 * m_afterCr, from one call to the next. It hands each complete line to endLine(), which closes a
 * single-line reply, extends or closes an open multi-line reply, or hands out a stray line.
 * breakOn() latches the first cap that is passed; after that feed() refuses all input, and clear()
 * leaves the broken flag as it is.
 */
#include "ftpreplyreader.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool hasCode(const QByteArray &line)
{
    // Three digits followed by nothing, a blank or a dash: "230", "230 ok" and "230-" qualify,
    // "2301" does not.
    return line.size() >= 3 && isDigit(line.at(0)) && isDigit(line.at(1)) && isDigit(line.at(2))
           && (line.size() == 3 || line.at(3) == ' ' || line.at(3) == '-');
}

bool isLastLineOf(const QByteArray &line, const QByteArray &code)
{
    // Only the open reply's code followed by a blank or nothing ends it, so a "220-more" line
    // inside a 220 reply is collected as text.
    return hasCode(line) && line.startsWith(code) && (line.size() == 3 || line.at(3) == ' ');
}

} // namespace

FtpReplyReader::FtpReplyReader(qsizetype maxLineBytes, qsizetype maxReplyBytes)
    : m_maxLine(maxLineBytes)
    , m_maxReply(maxReplyBytes)
{ }

void FtpReplyReader::breakOn(Fault fault)
{
    // Only the first fault is kept, so fault() names the cap that broke the reader.
    if (!m_broken)
        m_fault = fault;
    m_broken = true;
}

void FtpReplyReader::clear()
{
    m_line.clear();
    m_multiCode.clear();
    m_reply.clear();
    m_afterCr = false;
    m_items.clear();
}

bool FtpReplyReader::feed(QByteArrayView bytes)
{
    if (m_broken)
        return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\n' && m_afterCr) {
            // the LF of a CR LF whose CR already ended the line
            m_afterCr = false;
            // Inside a multi-line reply the LF joins the CR already appended by endLine(), so a CR
            // LF end stays "\r\n" in the text.
            if (!m_multiCode.isEmpty())
                m_reply += '\n';
            start = i + 1;
            continue;
        }
        m_afterCr = false;
        if (c != '\r' && c != '\n')
            continue;
        m_line += QByteArrayView(bytes.data() + start, i - start);
        start = i + 1;
        m_afterCr = c == '\r';
        endLine(QByteArray(1, c));
        if (m_broken)
            return false;
    }
    // The rest waits for its line end. Both caps are checked on this partial line too, so a server
    // that never ends a line still breaks the reader.
    m_line += QByteArrayView(bytes.data() + start, bytes.size() - start);
    if (m_line.size() > m_maxLine)
        breakOn(Fault::LineTooLong);
    else if (m_reply.size() + m_line.size() > m_maxReply)
        breakOn(Fault::ReplyTooLong);
    if (m_broken)
        m_line.clear();
    return !m_broken;
}

void FtpReplyReader::endLine(const QByteArray &ending)
{
    const QByteArray line = m_line;
    m_line.clear();
    if (line.size() > m_maxLine) {
        breakOn(Fault::LineTooLong);
        return;
    }
    if (!m_multiCode.isEmpty()) {
        if (isLastLineOf(line, m_multiCode)) {
            Item item;
            item.code = line.left(3).toInt();
            item.line = line;
            // The earlier lines keep their own line ends; the final line is added without one.
            item.text = m_reply + line;
            m_multiCode.clear();
            m_reply.clear();
            m_items << item;
            return;
        }
        m_reply += line + ending;
        if (m_reply.size() > m_maxReply)
            breakOn(Fault::ReplyTooLong);
        return;
    }
    if (!hasCode(line)) {
        Item item;
        item.kind = Item::Kind::StrayLine;
        item.line = line;
        item.text = line;
        m_items << item;
        return;
    }
    // "nnn-" opens a multi-line reply; later lines are collected until isLastLineOf() matches this
    // code.
    if (line.size() > 3 && line.at(3) == '-') {
        m_multiCode = line.left(3);
        m_reply = line + ending;
        return;
    }
    Item item;
    item.code = line.left(3).toInt();
    item.line = line;
    item.text = line;
    m_items << item;
}
