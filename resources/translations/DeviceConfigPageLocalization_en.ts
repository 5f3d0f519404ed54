<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="UpdatePageTitle">
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message id="AvailableVersionLabel">
        <source>Available version:</source>
        <translation>Available version:</translation>
    </message>
    <message id="DeviceVersionLabel">
        <source>Headset version:</source>
        <translation>Headset version:</translation>
    </message>
    <message id="SearchForUpdatesButtonLabel">
        <source>Search for updates</source>
        <translation>Search for updates</translation>
    </message>
    <message id="UpdateFromLocalButtonLabel">
        <source>Update from file…</source>
        <translation>Update from file…</translation>
    </message>
    <message id="UpdateDeviceButtonLabel">
        <source>Update headset</source>
        <translation>Update headset</translation>
    </message>
    <message id="ConfigurationPageTitle">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="VoicePromptLanguageLabel">
        <source>Voice prompt language</source>
        <translation>Voice prompt language</translation>
    </message>
    <message id="VoicePromptLanguageItem0">
        <source>English</source>
        <translation>English</translation>
    </message>
    <message id="VoicePromptLanguageItem1">
        <source>German</source>
        <translation>German</translation>
    </message>
    <message id="VoicePromptLanguageItem2">
        <source>French</source>
        <translation>French</translation>
    </message>
    <message id="AutoPowerOffIntervalLabel">
        <source>Switch off when idle</source>
        <translation>Switch off when idle</translation>
    </message>
    <message id="AutoPowerOffIntervalTooltip">
        <source>How long the headset waits unused before it switches itself off.</source>
        <translation>How long the headset waits unused before it switches itself off.</translation>
    </message>
    <message id="AutoPowerOffIntervalItem0">
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message id="AutoPowerOffIntervalItem1">
        <source>5 minutes</source>
        <translation>5 minutes</translation>
    </message>
    <message id="AutoPowerOffIntervalItem2">
        <source>15 minutes</source>
        <translation>15 minutes</translation>
    </message>
    <message id="AutoPowerOffIntervalItem3">
        <source>1 hour</source>
        <translation>1 hour</translation>
    </message>
    <message id="AutoPowerOffIntervalItem4">
        <source>2 hours</source>
        <translation>2 hours</translation>
    </message>
    <message id="AutoPowerOffIntervalItem5">
        <source>6 hours</source>
        <translation>6 hours</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalLabel">
        <source>Muted microphone reminder</source>
        <translation>Muted microphone reminder</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalTooltip">
        <source>How often the headset reminds you that the microphone is muted.</source>
        <translation>How often the headset reminds you that the microphone is muted.</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem0">
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem1">
        <source>20 seconds</source>
        <translation>20 seconds</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem2">
        <source>40 seconds</source>
        <translation>40 seconds</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem3">
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem4">
        <source>2 minutes</source>
        <translation>2 minutes</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem5">
        <source>3 minutes</source>
        <translation>3 minutes</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem6">
        <source>4 minutes</source>
        <translation>4 minutes</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem7">
        <source>5 minutes</source>
        <translation>5 minutes</translation>
    </message>
    <message id="LowBatteryNotificationIntervalLabel">
        <source>Low battery reminder</source>
        <translation>Low battery reminder</translation>
    </message>
    <message id="LowBatteryNotificationIntervalTooltip">
        <source>How often the headset warns that its battery is low.</source>
        <translation>How often the headset warns that its battery is low.</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem0">
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem1">
        <source>20 seconds</source>
        <translation>20 seconds</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem2">
        <source>40 seconds</source>
        <translation>40 seconds</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem3">
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem4">
        <source>2 minutes</source>
        <translation>2 minutes</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem5">
        <source>3 minutes</source>
        <translation>3 minutes</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem6">
        <source>4 minutes</source>
        <translation>4 minutes</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem7">
        <source>5 minutes</source>
        <translation>5 minutes</translation>
    </message>
    <message id="BluetoothHeadsetVolumePeepDisabledLabel">
        <source>Bluetooth volume prompts</source>
        <translation>Bluetooth volume prompts</translation>
    </message>
    <message id="BluetoothHeadsetVolumePeepDisabledTooltip">
        <source>Play a tone when the volume is changed from a Bluetooth device.</source>
        <translation>Play a tone when the volume is changed from a Bluetooth device.</translation>
    </message>
    <message id="SpeechActivationEnabledLabel">
        <source>Speech activation</source>
        <translation>Speech activation</translation>
    </message>
    <message id="SpeechActivationEnabledTooltip">
        <source>Send audio only while someone speaks into the microphone.</source>
        <translation>Send audio only while someone speaks into the microphone.</translation>
    </message>
    <message id="RevertChangesButtonLabel">
        <source>Revert changes</source>
        <translation>Revert changes</translation>
    </message>
    <message id="UploadSettingsButtonLabel">
        <source>Save to headset</source>
        <translation>Save to headset</translation>
    </message>
</context>
</TS>
