#pragma once

#include <QByteArray>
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

// The unread bytes of one output stream, cut into lines at LF (a CR before it goes too). Once the stream is
// closed, an unterminated tail is its last line. Text that is not UTF-8 reads as U+FFFD.
class LineBuffer
{
public:
    void Append(const QByteArray &bytes);
    void Close();
    bool IsClosed() const { return m_closed; }
    // The next whole line; false when none is complete yet. A line is never null, an empty one is empty text.
    bool TakeLine(QString &line);

private:
    QByteArray m_bytes;
    qsizetype m_start = 0;
    qsizetype m_searchFrom = 0;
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
