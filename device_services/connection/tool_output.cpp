/*
 * Cuts one output stream of a tool into lines of bounded length, and reads the variant, the
 * version and progress from single lines. Append copies whole lines that fit in one piece. Other
 * lines go through extendLine and endLine, which keep at most one byte past the limit and record
 * in m_cutEnds where each shortened line ends. TakeLine hands lines out from m_start, drops a
 * trailing CR and applies the limit; it hands over an unterminated tail only after Close. compact
 * runs at the start of each Append and shifts the recorded cut positions along with the bytes it
 * drops.
 */
#include "tool_output.h"

#include "utils/hex_digit.h"
#include "utils/version.h"

#include <algorithm>
#include <cstring>

namespace ToolOutput {

void LineBuffer::compact()
{
    // Lines already taken are dropped only once they make up half the buffer, so each byte is moved a bounded
    // number of times however the output arrives.
    if (m_start == 0 || m_start < m_bytes.size() / 2)
        return;
    // The cut positions are offsets into m_bytes, so they must move by the same amount as the
    // bytes; otherwise TakeLine would stop matching them to their LFs.
    m_bytes.remove(0, m_start);
    for (qsizetype &end : m_cutEnds)
        end -= m_start;
    m_start = 0;
}

void LineBuffer::extendLine(const char *bytes, qsizetype size)
{
    // The limit plus one byte is kept so that a CR in that last place can still be dropped.
    // Example: with limit 4, 3 bytes already kept and 5 arriving, room is 2, so 2 are kept,
    // m_lineKept becomes 5 and the line is marked cut.
    const qsizetype room = std::max<qsizetype>(m_maxLineBytes + 1 - m_lineKept, 0);
    const qsizetype kept = std::min(size, room);
    m_bytes.append(bytes, kept);
    m_lineKept += kept;
    if (kept < size)
        m_lineCut = true;
}

void LineBuffer::endLine()
{
    // Records the offset of the LF about to be added, which is the value TakeLine compares against
    // the end of the line it takes.
    if (m_lineCut)
        m_cutEnds.append(m_bytes.size());
    m_bytes.append('\n');
    m_lineKept = 0;
    m_lineCut = false;
}

void LineBuffer::Append(const QByteArray &bytes)
{
    compact();
    const char *const data = bytes.constData();
    const qsizetype size = bytes.size();
    const auto nextLineFeed = [data, size](qsizetype from) -> qsizetype {
        const void *found = std::memchr(data + from, '\n', size_t(size - from));
        return found ? static_cast<const char *>(found) - data : -1;
    };
    qsizetype at = 0;
    while (at < size) {
        // The fast path applies only when no bytes of a line are pending. Otherwise the bytes up
        // to the next LF belong to the line already started and must go through extendLine.
        if (m_lineKept == 0 && !m_lineCut) {
            // At the start of a line: the whole lines from here that need no cut go over in one piece.
            qsizetype runEnd = at;
            // A line passes when its content before the LF is at most the limit plus one byte.
            // With limit 4, "abcd\r\n" has 5 such bytes and passes; "abcde\n" also passes, and
            // TakeLine cuts it to 4.
            for (qsizetype end = nextLineFeed(runEnd); end >= 0 && end - runEnd <= m_maxLineBytes + 1;
                 end = runEnd < size ? nextLineFeed(runEnd) : -1)
                runEnd = end + 1;
            if (runEnd > at) {
                m_bytes.append(data + at, runEnd - at);
                at = runEnd;
                continue;
            }
        }
        // A line that is too long, or the line still coming.
        const qsizetype end = nextLineFeed(at);
        // With no LF left, the rest starts or extends the line still coming and stays pending
        // until more bytes or Close arrive.
        if (end < 0) {
            extendLine(data + at, size - at);
            return;
        }
        extendLine(data + at, end - at);
        endLine();
        at = end + 1;
    }
}

void LineBuffer::Close()
{
    m_closed = true;
}

bool LineBuffer::TakeLine(QString &line, bool &cut)
{
    // Only bytes before the pending line's kept bytes form complete lines, so a partial line is
    // never handed out early.
    const qsizetype completeEnd = m_bytes.size() - m_lineKept;
    qsizetype length = 0;
    qsizetype next = 0;
    cut = false;
    if (m_start < completeEnd) {
        const qsizetype end = m_bytes.indexOf('\n', m_start);
        length = end - m_start;
        next = end + 1;
        // m_cutEnds is in LF order and lines are taken in order, so only its first entry can
        // belong to this line.
        if (!m_cutEnds.isEmpty() && m_cutEnds.constFirst() == end) {
            m_cutEnds.removeFirst();
            cut = true;
        }
    } else if (m_closed && m_lineKept > 0) {
        length = m_lineKept;
        next = m_bytes.size();
        cut = m_lineCut;
        // Clearing the pending state makes a later call find nothing and return false, so the tail
        // is handed over once.
        m_lineKept = 0;
        m_lineCut = false;
    } else {
        return false;
    }
    if (length > 0 && m_bytes.at(m_start + length - 1) == '\r')
        --length;
    // A line that came in whole can still carry one byte too many; see the check in Append.
    if (length > m_maxLineBytes) {
        length = m_maxLineBytes;
        cut = true;
    }
    // Absent text means the end of a stream, so an empty line must be empty, not absent.
    line = length == 0 ? QStringLiteral("") : QString::fromUtf8(m_bytes.constData() + m_start, length);
    m_start = next;
    return true;
}

std::optional<quint64> VariantFromLine(const QString &line)
{
    if (!line.contains(FirstVariantMarker) || !line.contains(SecondVariantMarker))
        return line.contains(VariantZeroMarker) ? std::optional<quint64>(0) : std::nullopt;
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    if (end < 8)
        return std::nullopt;
    quint64 value = 0;
    for (int pair = 0; pair < 4; ++pair) {
        // Pairs are read left to right from the last eight characters, lowest byte first:
        // "0A0B0C0D" gives 0x0D0C0B0A.
        const int high = Utils::HexDigitValue(line.at(end - 8 + 2 * pair));
        const int low = Utils::HexDigitValue(line.at(end - 8 + 2 * pair + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        value |= quint64(high * 16 + low) << (8 * pair);
    }
    return value;
}

std::optional<quint64> VersionFromLine(const QString &line)
{
    if (!line.contains(VersionMarker))
        return std::nullopt;
    return Utils::VersionFromString(line);
}

bool IsProgressLine(const QString &line)
{
    return line.startsWith(ProgressMarker);
}

} // namespace ToolOutput
