<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="FileMenu">
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message id="OpenItem">
        <source>Open…</source>
        <translation>Öffnen…</translation>
    </message>
    <message id="SearchForUpdatesItem">
        <source>Search for Updates…</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message id="OptionsMenu">
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message id="LanguageMenu">
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message id="DevelopmentModeItem">
        <source>Development Mode</source>
        <translation>Entwicklermodus</translation>
    </message>
    <message id="ProfessionalModeItem">
        <source>Professional Mode</source>
        <translation>Profimodus</translation>
    </message>
    <message id="DeviceTabLabel">
        <source>Headset</source>
        <translation>Headset</translation>
    </message>
    <message id="NoConnectionTabLabel">
        <source>No headset</source>
        <translation>Kein Headset</translation>
    </message>
    <message id="UpdateFileDialogTitle">
        <source>Choose an update package</source>
        <translation>Aktualisierungspaket auswählen</translation>
    </message>
</context>
</TS>
