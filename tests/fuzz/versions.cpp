// Versions: reading any text, writing any packed value, and the round trip between the two.
#include "fuzz_support.h"

#include "utils/version.h"

#include <QRegularExpression>

#include <cstring>

namespace {

const QRegularExpression &writtenForm()
{
    static const QRegularExpression form(QStringLiteral("^v(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    return form;
}

// Every text that VersionToString writes reads back to the value masked to 32 bits (and the no-version text to
// InvalidVersion).
void checkWritten(quint64 value)
{
    const QString text = Utils::VersionToString(value);
    if (value == Utils::InvalidVersion) {
        FUZZ_CHECK(text == Utils::NoVersionText, text);
    } else {
        const QRegularExpressionMatch match = writtenForm().match(text);
        FUZZ_CHECK(match.hasMatch(), text);
        for (int part = 1; part <= 4; ++part)
            FUZZ_CHECK(match.captured(part).toUInt() <= 255, text);
    }
    const quint64 back = Utils::VersionFromString(text);
    FUZZ_CHECK(back == (value & 0xFFFFFFFFULL), QStringLiteral("%1 -> %2 -> %3").arg(value).arg(text).arg(back));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const quint64 read = Utils::VersionFromString(text);
    checkWritten(read);
    // Any 64-bit value as well, taken from the input's first eight bytes.
    quint64 raw = 0;
    std::memcpy(&raw, data, std::min(size, sizeof raw));
    checkWritten(raw);
    return 0;
}
