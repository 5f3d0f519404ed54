/*
 * Helpers shared by the field readers: fetching a node's text by path, parsing an unsigned decimal
 * number, and mapping small integers to and from the three value texts.
 */
#include "field_read.h"

#include "config/settings_document.h"
#include "config/xml_text.h"

namespace FieldRead {

namespace {

// The white space a number may carry on either side: tab, line feed, vertical tab, form feed, carriage return
// and space.
bool isNumberSpace(QChar c)
{
    // Covers code points 9 through 13 and the space, so for example a trailing line break from the
    // document does not spoil a number.
    return c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0D);
}

} // namespace

Utils::Result<QString> NodeText(const pugi::xml_document &document, const DeviceConfig::XmlPath &path)
{
    const auto node = DeviceConfig::GetXmlNode(document, path);
    if (!node.Success())
        return Utils::Result<QString>::Fail(node.Error());
    return Utils::Result<QString>::Ok(XmlText::InnerText(node.Data()));
}

std::optional<quint32> ParseUnsigned32(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNumberSpace(text.at(begin)))
        ++begin;
    while (end > begin && isNumberSpace(text.at(end - 1)))
        --end;

    bool negative = false;
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return std::nullopt;

    quint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // The check after each digit keeps the value at most 0xFFFFFFFF before the next multiply,
        // so the 64-bit accumulator cannot overflow; for example "4294967296" fails at its last
        // digit.
        if (value > 0xFFFFFFFFULL)
            return std::nullopt;
    }
    // "-0" and "-000" give 0, while "-5" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

QString ValueText(int value)
{
    switch (value) {
    case 0:
        return SettingsDocument::ValueText0;
    case 1:
        return SettingsDocument::ValueText1;
    // Any value other than 0 or 1, negative ones included, writes the third text.
    default:
        return SettingsDocument::ValueText2;
    }
}

std::optional<int> ValueFromText(const QString &text)
{
    if (text == SettingsDocument::ValueText0)
        return 0;
    if (text == SettingsDocument::ValueText1)
        return 1;
    if (text == SettingsDocument::ValueText2)
        return 2;
    return std::nullopt;
}

} // namespace FieldRead
