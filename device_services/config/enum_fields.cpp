/*
 * Moves the voice-prompt language and the device type between the settings document, the page
 * record and copies. Both fields follow one pattern. readEnum looks up the node, accepts exactly
 * one of the three value texts and casts its position to the enum. ReadFromXml logs a failed read
 * and falls back to the enum's 0 entry instead of failing. WriteToXml writes the value text back
 * at the same path, and the page side accepts positions 0 to 2 only.
 */
#include "enum_fields.h"

#include "config/field_read.h"
#include "config/settings_document.h"

namespace {

// Message texts of one field: missing prefixes the lookup's indented error, refused prefixes the
// rejected text, and pageRefused takes the page's number through its %1.
struct EnumTexts
{
    QString missing;
    QString refused;
    QString pageRefused;
};

const EnumTexts LanguageTexts = {
    QStringLiteral("Voice-prompt language not found:") + Utils::LineEnd,
    QStringLiteral("Voice-prompt language not known: "),
    QStringLiteral("Voice-prompt language %1 from the page is not known"),
};

const EnumTexts DeviceTypeTexts = {
    QStringLiteral("Device type not found:") + Utils::LineEnd,
    QStringLiteral("Device type not known: "),
    QStringLiteral("Device type %1 from the page is not known"),
};

// Only group, version and node are set, so the sub-group stays null and both indexes stay 0.
DeviceConfig::XmlPath enumPath(const QString &group, const QString &version, const QString &node)
{
    DeviceConfig::XmlPath path;
    path.Group = group;
    path.Version = version;
    path.Node = node;
    return path;
}

// Exactly one of the three value texts, compared as it stands.
template <typename Enum>
Utils::Result<Enum> readEnum(const pugi::xml_document &document, const DeviceConfig::XmlPath &path,
                             const EnumTexts &texts)
{
    const auto text = FieldRead::NodeText(document, path);
    if (!text.Success())
        return Utils::Result<Enum>::Fail(texts.missing + text.TabbedError());
    // Nothing is trimmed here, so a value text with white space around it or in other letter case
    // is refused, and the message ends with the text as found.
    const auto value = FieldRead::ValueFromText(text.Data());
    if (!value)
        return Utils::Result<Enum>::Fail(texts.refused + text.Data());
    return Utils::Result<Enum>::Ok(static_cast<Enum>(*value));
}

template <typename Enum> Utils::Result<> takeFromPage(qint32 value, Enum &target, const EnumTexts &texts)
{
    // The bound 2 matches the three enum values of both fields. For example, position 3 is refused
    // with a message naming 3, and the target keeps its old value.
    if (value < 0 || value > 2)
        return Utils::Result<>::Fail(texts.pageRefused.arg(value));
    target = static_cast<Enum>(value);
    return Utils::Result<>::Ok();
}

} // namespace

DeviceConfig::VoicePromptLanguageField::VoicePromptLanguageField()
    : Path(enumPath(SettingsDocument::VoicePromptGroup, SettingsDocument::VoicePromptGroupVersion,
                    SettingsDocument::VoicePromptLanguageNode))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::VoicePromptLanguageField::Copy() const
{
    auto copy = std::make_unique<VoicePromptLanguageField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<DeviceConfig::VoicePromptLanguageField::VoicePromptLanguageEnum>
DeviceConfig::VoicePromptLanguageField::_readFromXml(const pugi::xml_document &document) const
{
    return readEnum<VoicePromptLanguageEnum>(document, Path, LanguageTexts);
}

Utils::Result<> DeviceConfig::VoicePromptLanguageField::ReadFromXml(pugi::xml_document &document)
{
    // A failed read never fails the load: the message is logged between the frame lines, the value
    // falls back to English, and ReadFromXml always reports success.
    const auto read = _readFromXml(document);
    if (read.Success()) {
        Value = read.Data();
    } else {
        FieldRead::LogFailure(read);
        Value = English;
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::VoicePromptLanguageField::WriteToXml(pugi::xml_document &document) const
{
    // ValueText turns the enum position into its value text, the reverse of the ValueFromText step
    // in the read.
    return AddXmlNode(document, FieldRead::ValueText(Value), Path);
}

Utils::Result<> DeviceConfig::VoicePromptLanguageField::ReadFromUI(const ConfigUIState &state)
{
    return takeFromPage(state.VoicePromptLanguage, Value, LanguageTexts);
}

void DeviceConfig::VoicePromptLanguageField::WriteToUI(ConfigUIState &state) const
{
    state.VoicePromptLanguage = Value;
}

DeviceConfig::DeviceTypeField::DeviceTypeField()
    : Path(enumPath(SettingsDocument::HardwareGroup, SettingsDocument::HardwareGroupVersion,
                    SettingsDocument::DeviceTypeNode))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::DeviceTypeField::Copy() const
{
    auto copy = std::make_unique<DeviceTypeField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<DeviceConfig::DeviceTypeField::DeviceTypeEnum>
DeviceConfig::DeviceTypeField::_readFromXml(const pugi::xml_document &document) const
{
    return readEnum<DeviceTypeEnum>(document, Path, DeviceTypeTexts);
}

Utils::Result<> DeviceConfig::DeviceTypeField::ReadFromXml(pugi::xml_document &document)
{
    const auto read = _readFromXml(document);
    if (read.Success()) {
        Value = read.Data();
    } else {
        FieldRead::LogFailure(read);
        // Same fallback pattern as the language field, with Standard as the value kept on failure.
        Value = Standard;
    }
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::DeviceTypeField::WriteToXml(pugi::xml_document &document) const
{
    return AddXmlNode(document, FieldRead::ValueText(Value), Path);
}

Utils::Result<> DeviceConfig::DeviceTypeField::ReadFromUI(const ConfigUIState &state)
{
    // Checked like the language: any value outside 0 to 2 is refused and leaves Value unchanged.
    return takeFromPage(state.DeviceType, Value, DeviceTypeTexts);
}

void DeviceConfig::DeviceTypeField::WriteToUI(ConfigUIState &state) const
{
    state.DeviceType = Value;
}
