#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// How ORBA reads the device tool's output: the cutting of each stream into lines, and what a line says to the
// variant query, the version query and read-back, and the installation's progress.
namespace ToolOutput {

inline const QString FirstVariantMarker = QStringLiteral("DeviceVariant=");
inline const QString SecondVariantMarker = QStringLiteral("[board]");
inline const QString VariantZeroMarker = QStringLiteral("BASEHW");
// Marks the line that carries the firmware version, in the version query and the install's read-back.
inline const QString VersionMarker = QStringLiteral("FWVER");
inline const QString ProgressMarker = QStringLiteral("Progress tick:");

// The longest line handed over, in bytes: a longer line keeps its first MaxLineBytes bytes and loses the rest, so
// a tool that prints without line ends cannot make the program hold its whole output.
inline constexpr qsizetype MaxLineBytes = 64 * 1024;

// The unread bytes of one output stream, cut into lines at LF (a CR before it goes too). Once the stream is
// closed, an unterminated tail is its last line. Text that is not UTF-8 reads as U+FFFD. A line longer than the
// buffer's limit is cut to it; the rest of it is dropped as it arrives, so the buffer holds at most the lines not
// taken yet and the limit (plus one byte) of the line that is still coming.
class LineBuffer
{
public:
    explicit LineBuffer(qsizetype maxLineBytes = MaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    void Append(const QByteArray &bytes);
    void Close();
    bool IsClosed() const { return m_closed; }
    // The next whole line; false when none is complete yet. A line is never null, an empty one is empty text.
    // cut is set when the line was longer than the limit and lost its end.
    bool TakeLine(QString &line, bool &cut);
    bool TakeLine(QString &line)
    {
        bool cut = false;
        return TakeLine(line, cut);
    }

private:
    void compact();
    // Adds bytes to the line that is still coming, up to one byte beyond the limit (a CR there may still go).
    void extendLine(const char *bytes, qsizetype size);
    void endLine();

    const qsizetype m_maxLineBytes;
    // From m_start on: complete lines, each ending in LF, then the kept bytes of the line still coming.
    QByteArray m_bytes;
    qsizetype m_start = 0;
    qsizetype m_lineKept = 0;
    bool m_lineCut = false;
    // Where in m_bytes the LF of each complete line that lost bytes stands, in order.
    QList<qsizetype> m_cutEnds;
    bool m_closed = false;
};

// What a line sets the variant to: the value of a variant line (one holding both variant markers, its last eight
// characters after trailing white space being four hex pairs, lowest byte first), 0 for a variant-zero line, and
// nothing for any other line or a variant line whose value cannot be read.
std::optional<quint64> VariantFromLine(const QString &line);

// The version a marked version line carries (InvalidVersion when it holds none that reads); nothing for a line
// without the marker.
std::optional<quint64> VersionFromLine(const QString &line);

// Whether a line reports one step of a transfer.
bool IsProgressLine(const QString &line);

} // namespace ToolOutput
