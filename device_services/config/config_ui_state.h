#pragma once

#include <QString>

// The editable settings as a device page shows them. Intervals are positions in their field's list of allowed
// values; the name and the device type are not shown and travel back unchanged.
struct ConfigUIState
{
    QString Name;
    qint32 VoicePromptLanguage = 0;
    qint32 MutedNotificationIntervalIndex = 0;
    qint32 AutoPowerOffIntervalIndex = 0;
    qint32 LowBatteryNotificationIntervalIndex = 0;
    bool BTVolumePromptsActive = false;
    qint32 DeviceType = 0;
    bool SpeechActivationEnabled = false;

    bool operator==(const ConfigUIState &other) const = default;
};
