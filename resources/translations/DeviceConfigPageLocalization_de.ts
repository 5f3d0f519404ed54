<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="UpdatePageTitle">
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message id="AvailableVersionLabel">
        <source>Available version:</source>
        <translation>Verfügbare Version:</translation>
    </message>
    <message id="DeviceVersionLabel">
        <source>Headset version:</source>
        <translation>Headset-Version:</translation>
    </message>
    <message id="SearchForUpdatesButtonLabel">
        <source>Search for updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message id="UpdateFromLocalButtonLabel">
        <source>Update from file…</source>
        <translation>Aus Datei aktualisieren…</translation>
    </message>
    <message id="UpdateDeviceButtonLabel">
        <source>Update headset</source>
        <translation>Headset aktualisieren</translation>
    </message>
    <message id="ConfigurationPageTitle">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="VoicePromptLanguageLabel">
        <source>Voice prompt language</source>
        <translation>Sprache der Ansagen</translation>
    </message>
    <message id="VoicePromptLanguageItem0">
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message id="VoicePromptLanguageItem1">
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message id="VoicePromptLanguageItem2">
        <source>French</source>
        <translation>Französisch</translation>
    </message>
    <message id="AutoPowerOffIntervalLabel">
        <source>Switch off when idle</source>
        <translation>Abschalten bei Nichtbenutzung</translation>
    </message>
    <message id="AutoPowerOffIntervalTooltip">
        <source>How long the headset waits unused before it switches itself off.</source>
        <translation>Wie lange das Headset unbenutzt wartet, bevor es sich selbst abschaltet.</translation>
    </message>
    <message id="AutoPowerOffIntervalItem0">
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message id="AutoPowerOffIntervalItem1">
        <source>5 minutes</source>
        <translation>5 Minuten</translation>
    </message>
    <message id="AutoPowerOffIntervalItem2">
        <source>15 minutes</source>
        <translation>15 Minuten</translation>
    </message>
    <message id="AutoPowerOffIntervalItem3">
        <source>1 hour</source>
        <translation>1 Stunde</translation>
    </message>
    <message id="AutoPowerOffIntervalItem4">
        <source>2 hours</source>
        <translation>2 Stunden</translation>
    </message>
    <message id="AutoPowerOffIntervalItem5">
        <source>6 hours</source>
        <translation>6 Stunden</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalLabel">
        <source>Muted microphone reminder</source>
        <translation>Erinnerung bei stummem Mikrofon</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalTooltip">
        <source>How often the headset reminds you that the microphone is muted.</source>
        <translation>Wie oft das Headset daran erinnert, dass das Mikrofon stumm geschaltet ist.</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem0">
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem1">
        <source>20 seconds</source>
        <translation>20 Sekunden</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem2">
        <source>40 seconds</source>
        <translation>40 Sekunden</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem3">
        <source>1 minute</source>
        <translation>1 Minute</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem4">
        <source>2 minutes</source>
        <translation>2 Minuten</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem5">
        <source>3 minutes</source>
        <translation>3 Minuten</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem6">
        <source>4 minutes</source>
        <translation>4 Minuten</translation>
    </message>
    <message id="MicrophoneMutedNotificationIntervalItem7">
        <source>5 minutes</source>
        <translation>5 Minuten</translation>
    </message>
    <message id="LowBatteryNotificationIntervalLabel">
        <source>Low battery reminder</source>
        <translation>Erinnerung bei schwachem Akku</translation>
    </message>
    <message id="LowBatteryNotificationIntervalTooltip">
        <source>How often the headset warns that its battery is low.</source>
        <translation>Wie oft das Headset vor einem schwachen Akku warnt.</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem0">
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem1">
        <source>20 seconds</source>
        <translation>20 Sekunden</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem2">
        <source>40 seconds</source>
        <translation>40 Sekunden</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem3">
        <source>1 minute</source>
        <translation>1 Minute</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem4">
        <source>2 minutes</source>
        <translation>2 Minuten</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem5">
        <source>3 minutes</source>
        <translation>3 Minuten</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem6">
        <source>4 minutes</source>
        <translation>4 Minuten</translation>
    </message>
    <message id="LowBatteryNotificationIntervalItem7">
        <source>5 minutes</source>
        <translation>5 Minuten</translation>
    </message>
    <message id="BluetoothHeadsetVolumePeepDisabledLabel">
        <source>Bluetooth volume prompts</source>
        <translation>Lautstärke-Ansagen über Bluetooth</translation>
    </message>
    <message id="BluetoothHeadsetVolumePeepDisabledTooltip">
        <source>Play a tone when the volume is changed from a Bluetooth device.</source>
        <translation>Einen Ton spielen, wenn die Lautstärke von einem Bluetooth-Gerät geändert wird.</translation>
    </message>
    <message id="SpeechActivationEnabledLabel">
        <source>Speech activation</source>
        <translation>Sprachaktivierung</translation>
    </message>
    <message id="SpeechActivationEnabledTooltip">
        <source>Send audio only while someone speaks into the microphone.</source>
        <translation>Audio nur senden, während jemand ins Mikrofon spricht.</translation>
    </message>
    <message id="RevertChangesButtonLabel">
        <source>Revert changes</source>
        <translation>Änderungen verwerfen</translation>
    </message>
    <message id="UploadSettingsButtonLabel">
        <source>Save to headset</source>
        <translation>Auf Headset speichern</translation>
    </message>
</context>
</TS>
