// The device tool's output as the device link reads it: the bytes of a stream cut into lines (in pieces of any
// size), and each line read as the variant query, the version query and read-back, and the installation do.
#include "fuzz_support.h"

#include "connection/tool_output.h"
#include "utils/hex_digit.h"
#include "utils/version.h"

#include <QStringList>

#include <optional>

namespace {

void checkLine(const QString &line)
{
    const std::optional<quint64> variant = ToolOutput::VariantFromLine(line);
    const bool bothMarkers =
        line.contains(ToolOutput::FirstVariantMarker) && line.contains(ToolOutput::SecondVariantMarker);
    if (!bothMarkers) {
        // Only the zero marker can say something then, and it says 0.
        FUZZ_CHECK(variant.has_value() == line.contains(ToolOutput::VariantZeroMarker), line);
        FUZZ_CHECK(!variant || *variant == 0, line);
    } else {
        QString trimmed = line;
        while (!trimmed.isEmpty() && trimmed.back().isSpace())
            trimmed.chop(1);
        const QString last = trimmed.right(8);
        const bool readable = last.size() == 8 && std::all_of(last.begin(), last.end(),
                                                              [](QChar c) { return Utils::HexDigitValue(c) >= 0; });
        FUZZ_CHECK(variant.has_value() == readable, line);
        if (readable) {
            // Four pairs, lowest byte first: the pairs in reverse order are the value in hex.
            const QString reversed = last.mid(6, 2) + last.mid(4, 2) + last.mid(2, 2) + last.mid(0, 2);
            FUZZ_CHECK(*variant == reversed.toULongLong(nullptr, 16), line);
        }
    }

    const std::optional<quint64> version = ToolOutput::VersionFromLine(line);
    FUZZ_CHECK(version.has_value() == line.contains(ToolOutput::VersionMarker), line);
    if (version)
        FUZZ_CHECK(*version == Utils::VersionFromString(line), line);

    FUZZ_CHECK(ToolOutput::IsProgressLine(line) == line.startsWith(ToolOutput::ProgressMarker), line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces in which the stream arrives (1 to 256 bytes).
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // However it arrives, the stream is cut where it holds a line feed, each line losing one CR before it; a line
    // longer than the buffer's limit keeps that many bytes. The stream is read with the real limit and with a small
    // one, so that cut lines come up often.
    QList<QByteArray> expected = stream.split('\n');
    if (!stream.isEmpty() && stream.endsWith('\n'))
        expected.removeLast();
    if (stream.isEmpty())
        expected.clear();
    for (const qsizetype limit : {ToolOutput::MaxLineBytes, qsizetype(data[0] % 16)}) {
        ToolOutput::LineBuffer buffer(limit);
        QStringList lines;
        QList<bool> cuts;
        QString line;
        bool cut = false;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            buffer.Append(stream.mid(at, piece));
            while (buffer.TakeLine(line, cut)) {
                FUZZ_CHECK(!line.isNull(), QString());
                lines << line;
                cuts << cut;
            }
        }
        buffer.Close();
        while (buffer.TakeLine(line, cut)) {
            lines << line;
            cuts << cut;
        }
        FUZZ_CHECK(!buffer.TakeLine(line), QString());

        FUZZ_CHECK(lines.size() == expected.size(),
                   QStringLiteral("%1 lines, %2 expected").arg(lines.size()).arg(expected.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray want = expected.at(i);
            if (want.endsWith('\r'))
                want.chop(1);
            FUZZ_CHECK(cuts.at(i) == (want.size() > limit), lines.at(i));
            FUZZ_CHECK(lines.at(i) == QString::fromUtf8(want.left(limit)), lines.at(i));
            checkLine(lines.at(i));
        }
    }
    return 0;
}
