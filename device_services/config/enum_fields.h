/*
 * Declares the two fields whose values are three-way enumerations, each with a fixed document path
 * set in its constructor and a value that starts at the enum's 0 entry.
 */
#pragma once

#include "config/device_config.h"

// The voice-prompt language: entries 0 to 2 of the page's language list, stored as value texts 0 to 2.
class DeviceConfig::VoicePromptLanguageField : public DeviceConfig::ConfigField
{
public:
    // The numbers are also the positions exchanged with the page and the index into the three
    // value texts, so they must stay 0, 1 and 2.
    enum VoicePromptLanguageEnum
    {
        English = 0,
        German = 1,
        French = 2,
    };

    VoicePromptLanguageField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    // Const, so the path is fixed by the constructor; Copy builds a fresh field and carries over
    // only Value.
    const XmlPath Path;
    VoicePromptLanguageEnum Value = English;

private:
    Utils::Result<VoicePromptLanguageEnum> _readFromXml(const pugi::xml_document &document) const;
};

// The headset's type: not shown on the page and handed back unchanged.
class DeviceConfig::DeviceTypeField : public DeviceConfig::ConfigField
{
public:
    enum DeviceTypeEnum
    {
        Standard = 0,
        Professional = 1,
        Special = 2,
    };

    DeviceTypeField();

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    const XmlPath Path;
    DeviceTypeEnum Value = Standard;

private:
    Utils::Result<DeviceTypeEnum> _readFromXml(const pugi::xml_document &document) const;
};
