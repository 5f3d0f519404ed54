#pragma once

#include <QString>
#include <QStringList>

// The words of the settings document that the device tool reads and writes. They must match
// resources/settingschema/DeviceConfig.xsd and docs/settings-document.md.
namespace SettingsDocument {

// The document element and nothing else; every settings write starts from it.
inline const QString Skeleton = QStringLiteral("<Config/>");

inline const QString GroupElement = QStringLiteral("Menu");
inline const QString SubGroupElement = QStringLiteral("OptionCategory");
inline const QString NodeElement = QStringLiteral("Option");
inline const QString NameAttribute = QStringLiteral("name");
// Also the device tool's version query command.
inline const QString VersionAttribute = QStringLiteral("version");

// Lookup fragments. Names and versions go in unescaped: none of ours holds a quote. The base selects the
// document element, so the group step finds its children only.
inline const QString LookupBase = QStringLiteral("*");
inline const QString GroupStepOpen = QStringLiteral("/Menu[@name='");
inline const QString GroupStepVersion = QStringLiteral("'][@version='");
inline const QString GroupStepClose = QStringLiteral("']");
inline const QString SubGroupStep = QStringLiteral("/OptionCategory[@name='%1'][%2]");
inline const QString NodeStep = QStringLiteral("/Option[@name='%1'][%2]");

inline const QString NameGroup = QStringLiteral("General");
inline const QString NameFallbackGroup = QStringLiteral("BluetoothDevice");
inline const QString VoicePromptGroup = QStringLiteral("VoicePromptConfig");
inline const QString UserSettingsGroup = QStringLiteral("UserSettings");
inline const QString HardwareGroup = QStringLiteral("HardwareProfile");
inline const QString CodecGroup = QStringLiteral("AudioCodec");

inline const QString NameGroupVersion = QStringLiteral("v1.0.0.0");
inline const QString NameFallbackGroupVersion = QStringLiteral("v1.1.0.0");
inline const QString VoicePromptGroupVersion = QStringLiteral("v1.2.0.0");
inline const QString UserSettingsGroupVersion = QStringLiteral("v1.3.0.0");
inline const QString HardwareGroupVersion = QStringLiteral("v1.4.0.0");
// Codec group layouts 0 to 3; the model reads and writes layout 3 only.
inline const QStringList CodecLayoutVersions = {QStringLiteral("v2.0.0.0"), QStringLiteral("v2.1.0.0"),
                                                QStringLiteral("v2.2.0.0"), QStringLiteral("v2.3.0.0")};

inline const QString NameNode = QStringLiteral("Nickname");
inline const QString VoicePromptLanguageNode = QStringLiteral("Language");
inline const QString VolumeNode = QStringLiteral("IntercomVolume");
inline const QString ReminderSubGroup = QStringLiteral("ReminderInterval");
inline const QString MutedReminderNode = QStringLiteral("MutedReminder");
inline const QString LowBatteryReminderNode = QStringLiteral("BatteryLevelReminder");
inline const QString AutoPowerOffNode = QStringLiteral("AutoPowerOffTime");
inline const QString BTVolumePromptsNode = QStringLiteral("BluetoothVolumePrompt");
inline const QString DeviceTypeNode = QStringLiteral("HeadsetType");

// Value texts for 0, 1 and 2, and for false and true.
inline const QString ValueText0 = QStringLiteral("0");
inline const QString ValueText1 = QStringLiteral("1");
inline const QString ValueText2 = QStringLiteral("2");

} // namespace SettingsDocument
