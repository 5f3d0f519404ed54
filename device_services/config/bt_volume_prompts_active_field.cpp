/*
 * Reads the Bluetooth volume prompt switch from the user settings group of a loaded document,
 * writes it back, and exchanges it with the page's record. The node's text must be exactly
 * ValueText0 (off) or ValueText1 (on). ReadFromXml logs a missing node or any other text and falls
 * back to DefaultValue, but it always reports success, so a bad value never stops a load.
 */
#include "bt_volume_prompts_active_field.h"

#include "config/field_read.h"
#include "config/settings_document.h"

namespace {

const QString MissingText = QStringLiteral("Bluetooth volume prompts not found:") + Utils::LineEnd;
const QString RefusedText = QStringLiteral("Bluetooth volume prompts neither on nor off: ");

} // namespace

// Path is const, so it is built in the initializer list by a lambda that is run once.
DeviceConfig::BTVolumePromptsActiveField::BTVolumePromptsActiveField()
    : Path([] {
          XmlPath path;
          path.Group = SettingsDocument::UserSettingsGroup;
          path.Version = SettingsDocument::UserSettingsGroupVersion;
          path.Node = SettingsDocument::BTVolumePromptsNode;
          return path;
      }())
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::BTVolumePromptsActiveField::Copy() const
{
    // The new field builds its own Path, so only Value needs carrying over.
    auto copy = std::make_unique<BTVolumePromptsActiveField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<bool> DeviceConfig::BTVolumePromptsActiveField::_readFromXml(const pugi::xml_document &document) const
{
    const auto text = FieldRead::NodeText(document, Path);
    if (!text.Success())
        return Utils::Result<bool>::Fail(MissingText + text.TabbedError());
    if (text.Data() == SettingsDocument::ValueText0)
        return Utils::Result<bool>::Ok(false);
    if (text.Data() == SettingsDocument::ValueText1)
        return Utils::Result<bool>::Ok(true);
    // The refused text is appended as it stands, so the log shows what the device sent.
    return Utils::Result<bool>::Fail(RefusedText + text.Data());
}

Utils::Result<> DeviceConfig::BTVolumePromptsActiveField::ReadFromXml(pugi::xml_document &document)
{
    const auto read = _readFromXml(document);
    if (read.Success()) {
        Value = read.Data();
    } else {
        FieldRead::LogFailure(read);
        Value = DefaultValue;
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::BTVolumePromptsActiveField::WriteToXml(pugi::xml_document &document) const
{
    // True goes out as ValueText1 and false as ValueText0, the same texts a read accepts.
    return AddXmlNode(document, Value ? SettingsDocument::ValueText1 : SettingsDocument::ValueText0, Path);
}

Utils::Result<> DeviceConfig::BTVolumePromptsActiveField::ReadFromUI(const ConfigUIState &state)
{
    Value = state.BTVolumePromptsActive;
    return Utils::Result<>::Ok();
}

void DeviceConfig::BTVolumePromptsActiveField::WriteToUI(ConfigUIState &state) const
{
    state.BTVolumePromptsActive = Value;
}
