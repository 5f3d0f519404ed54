/*
 * Declares the Bluetooth volume prompt field: the path it reads and writes, its current value and
 * its fallback.
 */
#pragma once

#include "config/device_config.h"

// Whether the headset announces Bluetooth volume changes. Falls back to DefaultValue (on).
class DeviceConfig::BTVolumePromptsActiveField : public DeviceConfig::ConfigField
{
public:
    BTVolumePromptsActiveField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    // Stays false after construction until a read or the page sets it; a failed read uses
    // DefaultValue, not this.
    bool Value = false;
    const bool DefaultValue = true;

private:
    Utils::Result<bool> _readFromXml(const pugi::xml_document &document) const;
};
