#pragma once

#include "config/config_ui_state.h"
#include "utils/result.h"

#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <memory>
#include <vector>

// The settings of one headset: nine setting fields in a fixed order, moved between the settings document that
// the device tool exchanges, the record a device page edits, and copies in memory.
class DeviceConfig
{
public:
    // Where one setting lives in the settings document. Absent texts are null; an empty text counts as given.
    struct XmlPath
    {
        QString Group;
        QString Version;
        QString Node;
        qint32 NodeIndex = 0;
        QString SubGroup;
        qint32 SubGroupIndex = 0;

        XmlPath CopySetVersion(const QString &version) const;
    };

    // One setting (or block of settings) of the model.
    class ConfigField
    {
    public:
        virtual ~ConfigField() = default;

        virtual std::unique_ptr<ConfigField> Copy() const = 0;
        // May change the document in place (the codec block migrates its group there).
        virtual Utils::Result<> ReadFromXml(pugi::xml_document &document) = 0;
        virtual Utils::Result<> WriteToXml(pugi::xml_document &document) const = 0;
        virtual Utils::Result<> ReadFromUI(const ConfigUIState &state) = 0;
        virtual void WriteToUI(ConfigUIState &state) const = 0;
    };

    class NameField;
    class VoicePromptLanguageField;
    class VolumePercentField;
    class MutedNotificationIntervalField;
    class LowBatteryNotificationIntervalField;
    class AutoPowerOffIntervalField;
    class BTVolumePromptsActiveField;
    class DeviceTypeField;
    class CodecOpusField;

    // Every settings group the fields read, in the order the device tool is asked for them.
    static const QStringList GroupNames;

    DeviceConfig();
    ~DeviceConfig();
    // Copies are deep: two configs never share a field.
    DeviceConfig(const DeviceConfig &other);
    DeviceConfig &operator=(const DeviceConfig &other);
    DeviceConfig(DeviceConfig &&other) noexcept;
    DeviceConfig &operator=(DeviceConfig &&other) noexcept;

    static DeviceConfig Copy(const DeviceConfig &other);
    void FromConfig(const DeviceConfig &other);

    // Stands between the path and the reason in a load failure; the device check's log lines use it too.
    static const QString LoadSeparator;

    static Utils::Result<DeviceConfig> FromXML(const QString &path);
    // Throws std::runtime_error when the file cannot be written.
    void SaveXML(const QString &path) const;

    Utils::Result<> ReadFromUI(const ConfigUIState &state);
    ConfigUIState GetUIState() const;

    static Utils::Result<pugi::xml_node> GetXmlNode(const pugi::xml_document &document, const XmlPath &path);
    static Utils::Result<> AddXmlNode(pugi::xml_document &document, const QString &value, const XmlPath &path);

    // Positions 0 to 8: name, voice-prompt language, volume, muted interval, low-battery interval, auto power
    // off, Bluetooth volume prompts, device type, codec block.
    std::vector<std::unique_ptr<ConfigField>> Fields;
};
