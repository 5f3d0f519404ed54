<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="_AlreadyRunning">
        <source>{{PRODUCT_NAME}} is already running. This copy closes now.</source>
        <translation>{{PRODUCT_NAME}} is already running. This copy closes now.</translation>
    </message>
    <message id="_DeviceFound">
        <source>A headset was connected to {{PRODUCT_NAME}}. </source>
        <translation>A headset was connected to {{PRODUCT_NAME}}. </translation>
    </message>
    <message id="_MainTitle">
        <source>{{PRODUCT_NAME}}</source>
        <translation>{{PRODUCT_NAME}}</translation>
    </message>
    <message id="_MessageBoxConnectedDeviceNotSupported">
        <source>The connected headset is not supported by {{PRODUCT_NAME}}. It supports the {{HSET}} only. For help, visit {{SUPPORT_SITE}}.</source>
        <translation>The connected headset is not supported by {{PRODUCT_NAME}}. It supports the {{HSET}} only. For help, visit {{SUPPORT_SITE}}.</translation>
    </message>
    <message id="_MultipleDevices">
        <source>{{PRODUCT_NAME}} serves one headset at a time. Please disconnect the other headset.</source>
        <translation>{{PRODUCT_NAME}} serves one headset at a time. Please disconnect the other headset.</translation>
    </message>
    <message id="_NewGUIAvailable">
        <source>A newer version of {{PRODUCT_NAME}} is available. You can download it here:</source>
        <translation>A newer version of {{PRODUCT_NAME}} is available. You can download it here:</translation>
    </message>
    <message id="Abort">
        <source>Abort</source>
        <translation>Abort</translation>
    </message>
    <message id="AvailableSoftware">
        <source>New software available</source>
        <translation>New software available</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="DeviceConnect">
        <source>Headset connected</source>
        <translation>Headset connected</translation>
    </message>
    <message id="DoLocalUpdate">
        <source>Install the firmware from the chosen package on the headset now?</source>
        <translation>Install the firmware from the chosen package on the headset now?</translation>
    </message>
    <message id="Ignore">
        <source>Ignore</source>
        <translation>Ignore</translation>
    </message>
    <message id="LocalUpdate">
        <source>Update from file</source>
        <translation>Update from file</translation>
    </message>
    <message id="MessageBoxWrongVariantCaption">
        <source>Headset not supported</source>
        <translation>Headset not supported</translation>
    </message>
    <message id="NewUpdateSingle">
        <source>New firmware is available for the headset. Install it now?</source>
        <translation>New firmware is available for the headset. Install it now?</translation>
    </message>
    <message id="No">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="PleaseRestart">
        <source>Please restart the program to use the new language.</source>
        <translation>Please restart the program to use the new language.</translation>
    </message>
    <message id="Retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message id="SearchForUpdate">
        <source>Search for updates</source>
        <translation>Search for updates</translation>
    </message>
    <message id="StatusBarDevice">
        <source>Headset</source>
        <translation>Headset</translation>
    </message>
    <message id="StatusPinging">
        <source>%1: connecting…</source>
        <translation>%1: connecting…</translation>
    </message>
    <message id="StatusPingFailed">
        <source>%1: the headset does not answer or is not supported</source>
        <translation>%1: the headset does not answer or is not supported</translation>
    </message>
    <message id="StatusQueryVersion">
        <source>%1: reading the firmware version…</source>
        <translation>%1: reading the firmware version…</translation>
    </message>
    <message id="StatusQueryVersionFailed">
        <source>%1: the firmware version could not be read</source>
        <translation>%1: the firmware version could not be read</translation>
    </message>
    <message id="StatusConnectedNoConfig">
        <source>%1: connected, settings unavailable</source>
        <translation>%1: connected, settings unavailable</translation>
    </message>
    <message id="StatusQueryConfig">
        <source>%1: reading the settings…</source>
        <translation>%1: reading the settings…</translation>
    </message>
    <message id="StatusQueryConfigFailed">
        <source>%1: the settings could not be read</source>
        <translation>%1: the settings could not be read</translation>
    </message>
    <message id="StatusConnected">
        <source>%1: connected</source>
        <translation>%1: connected</translation>
    </message>
    <message id="StatusSearchUpdates">
        <source>%1: searching for updates…</source>
        <translation>%1: searching for updates…</translation>
    </message>
    <message id="StatusNoUpdates">
        <source>%1: the firmware is up to date</source>
        <translation>%1: the firmware is up to date</translation>
    </message>
    <message id="StatusDownloadUpdate">
        <source>%1: downloading the update…</source>
        <translation>%1: downloading the update…</translation>
    </message>
    <message id="StatusDownloadUpdateFailed">
        <source>%1: the download failed</source>
        <translation>%1: the download failed</translation>
    </message>
    <message id="StatusDownloadUpdateComplete">
        <source>%1: download complete</source>
        <translation>%1: download complete</translation>
    </message>
    <message id="StatusInstallUpdateFailed">
        <source>%1: installing firmware %2 failed</source>
        <translation>%1: installing firmware %2 failed</translation>
    </message>
    <message id="StatusExtractUpdate">
        <source>%1: unpacking the update…</source>
        <translation>%1: unpacking the update…</translation>
    </message>
    <message id="StatusExtractUpdateFailed">
        <source>%1: unpacking the update failed</source>
        <translation>%1: unpacking the update failed</translation>
    </message>
    <message id="StatusInstallUpdate">
        <source>%1: installing firmware %2…</source>
        <translation>%1: installing firmware %2…</translation>
    </message>
    <message id="StatusInstallUpdateComplete">
        <source>%1: firmware %2 installed</source>
        <translation>%1: firmware %2 installed</translation>
    </message>
    <message id="StatusUploadConfigFailed">
        <source>%1: saving the settings failed</source>
        <translation>%1: saving the settings failed</translation>
    </message>
    <message id="StatusUploadConfig">
        <source>%1: saving the settings…</source>
        <translation>%1: saving the settings…</translation>
    </message>
    <message id="StatusUploadConfigComplete">
        <source>%1: settings saved</source>
        <translation>%1: settings saved</translation>
    </message>
    <message id="Yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
</TS>
