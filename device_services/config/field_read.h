#pragma once

#include "config/device_config.h"
#include "utils/logger.h"

#include <optional>

namespace FieldRead {

// Frame the indented message of a setting that could not be read; the same for every field.
inline const QString HeaderLine = QStringLiteral("---- Setting not read from the device ----");
inline const QString FooterLine = QStringLiteral("---- End of setting message ----");

template <typename T> void LogFailure(const Utils::Result<T> &failure)
{
    Logger::GetLogger()->Print(HeaderLine, true);
    Logger::GetLogger()->Print(failure.TabbedError(), true);
    Logger::GetLogger()->Print(FooterLine, true);
}

// The whole text of the node the path names, or the lookup's failure.
Utils::Result<QString> NodeText(const pugi::xml_document &document, const DeviceConfig::XmlPath &path);

// An unsigned 32-bit decimal number: optional white space, an optional sign, ASCII digits (leading zeros
// allowed), optional white space. A minus sign is allowed before zero only.
std::optional<quint32> ParseUnsigned32(const QString &text);

// The text written for an enumeration value or a flag.
QString ValueText(int value);
// 0, 1 or 2 for exactly one of the value texts, else nothing.
std::optional<int> ValueFromText(const QString &text);

} // namespace FieldRead
