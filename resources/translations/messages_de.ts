<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="_AlreadyRunning">
        <source>{{PRODUCT_NAME}} is already running. This copy closes now.</source>
        <translation>{{PRODUCT_NAME}} läuft bereits. Diese Instanz wird jetzt beendet.</translation>
    </message>
    <message id="_DeviceFound">
        <source>A headset was connected to {{PRODUCT_NAME}}. </source>
        <translation>Ein Headset wurde mit {{PRODUCT_NAME}} verbunden. </translation>
    </message>
    <message id="_MainTitle">
        <source>{{PRODUCT_NAME}}</source>
        <translation>{{PRODUCT_NAME}}</translation>
    </message>
    <message id="_MessageBoxConnectedDeviceNotSupported">
        <source>The connected headset is not supported by {{PRODUCT_NAME}}. It supports the {{HSET}} only. For help, visit {{SUPPORT_SITE}}.</source>
        <translation>Das angeschlossene Headset wird von {{PRODUCT_NAME}} nicht unterstützt. Unterstützt wird nur das {{HSET}}. Hilfe finden Sie unter {{SUPPORT_SITE}}.</translation>
    </message>
    <message id="_MultipleDevices">
        <source>{{PRODUCT_NAME}} serves one headset at a time. Please disconnect the other headset.</source>
        <translation>{{PRODUCT_NAME}} betreut immer nur ein Headset. Bitte trennen Sie das andere Headset.</translation>
    </message>
    <message id="_NewGUIAvailable">
        <source>A newer version of {{PRODUCT_NAME}} is available. You can download it here:</source>
        <translation>Eine neuere Version von {{PRODUCT_NAME}} ist verfügbar. Sie können sie hier herunterladen:</translation>
    </message>
    <message id="Abort">
        <source>Abort</source>
        <translation>Abbruch</translation>
    </message>
    <message id="AvailableSoftware">
        <source>New software available</source>
        <translation>Neue Software verfügbar</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="DeviceConnect">
        <source>Headset connected</source>
        <translation>Headset verbunden</translation>
    </message>
    <message id="DoLocalUpdate">
        <source>Install the firmware from the chosen package on the headset now?</source>
        <translation>Die Firmware aus dem gewählten Paket jetzt auf dem Headset installieren?</translation>
    </message>
    <message id="Ignore">
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
    <message id="LocalUpdate">
        <source>Update from file</source>
        <translation>Aktualisierung aus Datei</translation>
    </message>
    <message id="MessageBoxWrongVariantCaption">
        <source>Headset not supported</source>
        <translation>Headset nicht unterstützt</translation>
    </message>
    <message id="NewUpdateSingle">
        <source>New firmware is available for the headset. Install it now?</source>
        <translation>Für das Headset ist neue Firmware verfügbar. Jetzt installieren?</translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="PleaseRestart">
        <source>Please restart the program to use the new language.</source>
        <translation>Bitte starten Sie das Programm neu, um die neue Sprache zu verwenden.</translation>
    </message>
    <message id="Retry">
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message id="SearchForUpdate">
        <source>Search for updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message id="StatusBarDevice">
        <source>Headset</source>
        <translation>Headset</translation>
    </message>
    <message id="StatusPinging">
        <source>%1: connecting…</source>
        <translation>%1: Verbindung wird aufgebaut…</translation>
    </message>
    <message id="StatusPingFailed">
        <source>%1: the headset does not answer or is not supported</source>
        <translation>%1: Das Headset antwortet nicht oder wird nicht unterstützt</translation>
    </message>
    <message id="StatusQueryVersion">
        <source>%1: reading the firmware version…</source>
        <translation>%1: Firmware-Version wird gelesen…</translation>
    </message>
    <message id="StatusQueryVersionFailed">
        <source>%1: the firmware version could not be read</source>
        <translation>%1: Die Firmware-Version konnte nicht gelesen werden</translation>
    </message>
    <message id="StatusConnectedNoConfig">
        <source>%1: connected, settings unavailable</source>
        <translation>%1: Verbunden, Einstellungen nicht verfügbar</translation>
    </message>
    <message id="StatusQueryConfig">
        <source>%1: reading the settings…</source>
        <translation>%1: Einstellungen werden gelesen…</translation>
    </message>
    <message id="StatusQueryConfigFailed">
        <source>%1: the settings could not be read</source>
        <translation>%1: Die Einstellungen konnten nicht gelesen werden</translation>
    </message>
    <message id="StatusConnected">
        <source>%1: connected</source>
        <translation>%1: Verbunden</translation>
    </message>
    <message id="StatusSearchUpdates">
        <source>%1: searching for updates…</source>
        <translation>%1: Suche nach Aktualisierungen…</translation>
    </message>
    <message id="StatusNoUpdates">
        <source>%1: the firmware is up to date</source>
        <translation>%1: Die Firmware ist aktuell</translation>
    </message>
    <message id="StatusDownloadUpdate">
        <source>%1: downloading the update…</source>
        <translation>%1: Aktualisierung wird heruntergeladen…</translation>
    </message>
    <message id="StatusDownloadUpdateFailed">
        <source>%1: the download failed</source>
        <translation>%1: Der Download ist fehlgeschlagen</translation>
    </message>
    <message id="StatusDownloadUpdateComplete">
        <source>%1: download complete</source>
        <translation>%1: Download abgeschlossen</translation>
    </message>
    <message id="StatusInstallUpdateFailed">
        <source>%1: installing firmware %2 failed</source>
        <translation>%1: Installation der Firmware %2 fehlgeschlagen</translation>
    </message>
    <message id="StatusExtractUpdate">
        <source>%1: unpacking the update…</source>
        <translation>%1: Aktualisierung wird entpackt…</translation>
    </message>
    <message id="StatusExtractUpdateFailed">
        <source>%1: unpacking the update failed</source>
        <translation>%1: Entpacken der Aktualisierung fehlgeschlagen</translation>
    </message>
    <message id="StatusInstallUpdate">
        <source>%1: installing firmware %2…</source>
        <translation>%1: Firmware %2 wird installiert…</translation>
    </message>
    <message id="StatusInstallUpdateComplete">
        <source>%1: firmware %2 installed</source>
        <translation>%1: Firmware %2 installiert</translation>
    </message>
    <message id="StatusUploadConfigFailed">
        <source>%1: saving the settings failed</source>
        <translation>%1: Speichern der Einstellungen fehlgeschlagen</translation>
    </message>
    <message id="StatusUploadConfig">
        <source>%1: saving the settings…</source>
        <translation>%1: Einstellungen werden gespeichert…</translation>
    </message>
    <message id="StatusUploadConfigComplete">
        <source>%1: settings saved</source>
        <translation>%1: Einstellungen gespeichert</translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
</context>
</TS>
