<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="FileMenu">
        <source>File</source>
        <translation>File</translation>
    </message>
    <message id="OpenItem">
        <source>Open…</source>
        <translation>Open…</translation>
    </message>
    <message id="SearchForUpdatesItem">
        <source>Search for Updates…</source>
        <translation>Search for Updates…</translation>
    </message>
    <message id="OptionsMenu">
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message id="LanguageMenu">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="DevelopmentModeItem">
        <source>Development Mode</source>
        <translation>Development Mode</translation>
    </message>
    <message id="ProfessionalModeItem">
        <source>Professional Mode</source>
        <translation>Professional Mode</translation>
    </message>
    <message id="DeviceTabLabel">
        <source>Headset</source>
        <translation>Headset</translation>
    </message>
    <message id="NoConnectionTabLabel">
        <source>No headset</source>
        <translation>No headset</translation>
    </message>
    <message id="UpdateFileDialogTitle">
        <source>Choose an update package</source>
        <translation>Choose an update package</translation>
    </message>
</context>
</TS>
