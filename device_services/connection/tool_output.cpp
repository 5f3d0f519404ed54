#include "tool_output.h"

#include "utils/version.h"

namespace ToolOutput {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

void LineBuffer::Append(const QByteArray &bytes)
{
    // Lines already taken are dropped only once they make up half the buffer, so each byte is moved a bounded
    // number of times however the output arrives.
    if (m_start > 0 && m_start >= m_bytes.size() / 2) {
        m_bytes.remove(0, m_start);
        m_searchFrom -= m_start;
        m_start = 0;
    }
    m_bytes.append(bytes);
}

void LineBuffer::Close()
{
    m_closed = true;
}

bool LineBuffer::TakeLine(QString &line)
{
    const qsizetype end = m_bytes.indexOf('\n', m_searchFrom);
    qsizetype length = 0;
    qsizetype next = 0;
    if (end >= 0) {
        length = end - m_start;
        next = end + 1;
    } else if (m_closed && m_start < m_bytes.size()) {
        length = m_bytes.size() - m_start;
        next = m_bytes.size();
    } else {
        // Long lines arrive in pieces: the next search starts where this one gave up.
        m_searchFrom = m_bytes.size();
        return false;
    }
    if (length > 0 && m_bytes.at(m_start + length - 1) == '\r')
        --length;
    // Absent text means the end of a stream, so an empty line must be empty, not absent.
    line = length == 0 ? QStringLiteral("") : QString::fromUtf8(m_bytes.constData() + m_start, length);
    m_start = next;
    m_searchFrom = next;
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
        const int high = hexDigit(line.at(end - 8 + 2 * pair));
        const int low = hexDigit(line.at(end - 8 + 2 * pair + 1));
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
