/*
 * Reads, writes and checks the device name. The read tries the name group first and the fallback
 * group second, then applies the length limit. A failure is logged and leaves the fixed fallback
 * name. The page side accepts a name only if it fits the limit and passes the settings-file text
 * check.
 */
#include "name_field.h"

#include "config/field_read.h"
#include "config/settings_document.h"
#include "config/xml_check.h"

namespace {

const QString MissingText = QStringLiteral("Device name not found:") + Utils::LineEnd;
const QString TooLongText = QStringLiteral("Device name longer than 32 characters: ");
const QString PageTooLongText = QStringLiteral("Device name from the page longer than 32 characters: ");
const QString PageNotXmlText =
    QStringLiteral("Device name from the page holds a character that the settings file cannot carry");

// The primary and the fallback lookup share the name node and differ only in group and version.
DeviceConfig::XmlPath namePath(const QString &group, const QString &version)
{
    DeviceConfig::XmlPath path;
    path.Group = group;
    path.Version = version;
    path.Node = SettingsDocument::NameNode;
    return path;
}

} // namespace

const QString DeviceConfig::NameField::FallbackValue = QStringLiteral("Orba Headset");

DeviceConfig::NameField::NameField() : Path(namePath(SettingsDocument::NameGroup, SettingsDocument::NameGroupVersion))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::NameField::Copy() const
{
    auto copy = std::make_unique<NameField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<QString> DeviceConfig::NameField::_readFromXml(const pugi::xml_document &document) const
{
    auto text = FieldRead::NodeText(document, Path);
    if (!text.Success()) {
        text = FieldRead::NodeText(
            document, namePath(SettingsDocument::NameFallbackGroup, SettingsDocument::NameFallbackGroupVersion));
        // When both lookups fail, only the fallback group's error goes into the message.
        if (!text.Success())
            return Utils::Result<QString>::Fail(MissingText + text.TabbedError());
    }
    // size counts UTF-16 code units, so a name of 17 characters outside the basic plane already
    // counts 34 and is refused.
    if (text.Data().size() > MaxLength)
        return Utils::Result<QString>::Fail(TooLongText + text.Data());
    return text;
}

Utils::Result<> DeviceConfig::NameField::ReadFromXml(pugi::xml_document &document)
{
    const auto read = _readFromXml(document);
    if (read.Success()) {
        Value = read.Data();
    } else {
        FieldRead::LogFailure(read);
        Value = FallbackValue;
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::NameField::WriteToXml(pugi::xml_document &document) const
{
    return AddXmlNode(document, Value, Path);
}

Utils::Result<> DeviceConfig::NameField::ReadFromUI(const ConfigUIState &state)
{
    // A page that was never filled hands back no name; the device's name then stays as it is.
    if (state.Name.isNull())
        return Utils::Result<>::Ok();
    // Length is checked before the character test, so an overlong name reports its length even if
    // it also holds a character the file cannot carry.
    if (state.Name.size() > MaxLength)
        return Utils::Result<>::Fail(PageTooLongText + state.Name);
    // The device would get another name than the page shows, or a settings file that cannot be read.
    if (!XmlCheck::IsXmlText(state.Name))
        return Utils::Result<>::Fail(PageNotXmlText);
    Value = state.Name;
    return Utils::Result<>::Ok();
}

void DeviceConfig::NameField::WriteToUI(ConfigUIState &state) const
{
    state.Name = Value;
}
