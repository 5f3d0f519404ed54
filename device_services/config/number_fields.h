/*
 * Declares four settings fields nested in DeviceConfig, each a ConfigField that holds one unsigned
 * number and the XmlPath where it lives. All four override the same five members, so the config
 * can copy a field, fill it from a settings document or from the page state, and write it back to
 * either. The public ReadFromXml is non-const while the private _readFromXml is const and returns
 * the number, so only the former can change Value.
 */
#pragma once

#include "config/device_config.h"

#include <QList>

// The volume in percent, 0 to 100. Read from the device and written back; the page does not show it.
class DeviceConfig::VolumePercentField : public DeviceConfig::ConfigField
{
public:
    static constexpr quint32 MaxValue = 100;
    static constexpr quint32 FallbackValue = 50;

    VolumePercentField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    // Const, so it is fixed by the constructor; it also rules out copy assignment, and Copy hands
    // out a new object owned through the base type instead.
    const XmlPath Path;
    // Starts at 0, not at FallbackValue.
    quint32 Value = 0;

private:
    Utils::Result<quint32> _readFromXml(const pugi::xml_document &document) const;
};

// Seconds between two microphone-muted reminders; 0 is off. The page shows the position in AllowedValues.
class DeviceConfig::MutedNotificationIntervalField : public DeviceConfig::ConfigField
{
public:
    // The page's number indexes this list, so reordering or inserting entries changes which
    // interval a stored position stands for.
    static const QList<quint32> AllowedValues;
    static constexpr quint32 FallbackValue = 0;

    MutedNotificationIntervalField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    quint32 Value = 0;

private:
    Utils::Result<quint32> _readFromXml(const pugi::xml_document &document) const;
};

// Seconds between two low-battery reminders; 0 is off.
class DeviceConfig::LowBatteryNotificationIntervalField : public DeviceConfig::ConfigField
{
public:
    static const QList<quint32> AllowedValues;
    // 300 seconds, which is five minutes.
    static constexpr quint32 FallbackValue = 300;

    LowBatteryNotificationIntervalField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    quint32 Value = 0;

private:
    Utils::Result<quint32> _readFromXml(const pugi::xml_document &document) const;
};

// Seconds of idleness before the headset switches itself off; 0 is never.
class DeviceConfig::AutoPowerOffIntervalField : public DeviceConfig::ConfigField
{
public:
    static const QList<quint32> AllowedValues;
    static constexpr quint32 FallbackValue = 300;

    AutoPowerOffIntervalField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    quint32 Value = 0;

private:
    Utils::Result<quint32> _readFromXml(const pugi::xml_document &document) const;
};
