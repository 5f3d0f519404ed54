#pragma once

#include "config/device_config.h"

// The device name: at most 32 UTF-16 code units. Read from its own group, else from the Bluetooth group; always
// written to its own group.
class DeviceConfig::NameField : public DeviceConfig::ConfigField
{
public:
    static constexpr qsizetype MaxLength = 32;
    static const QString FallbackValue;

    NameField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    QString Value = QStringLiteral("");

private:
    Utils::Result<QString> _readFromXml(const pugi::xml_document &document) const;
};
