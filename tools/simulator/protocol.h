/*
 * Holds, as shared constants, the texts the simulator recognises in a command line, the lines it
 * prints, its exit codes and the file names inside a headset's folder. Every headset is a folder
 * under the root named by RootVariable, and FolderName turns a port into that folder's name.
 */
#pragma once

// The device tool's protocol as the simulator speaks it (docs/device-tool.md), and where a simulated headset keeps
// its state. Header only: the test helpers that prepare headsets share it.

#include <QString>
#include <QStringList>

namespace Simulator::Protocol {

// Run requires the first argument to start with this prefix and the second to be Separator;
// "--serialport=/dev/ttyACM0" gives the port "/dev/ttyACM0".
inline const QString PortOption = QStringLiteral("--serialport=");
inline const QString Separator = QStringLiteral("--");
inline const QString Diag = QStringLiteral("diag");
inline const QString RawCmd = QStringLiteral("--rawcmd");

// Run requires both variables to equal EnvironmentValue, and ends with ExitBadCall otherwise,
// after the journal line is written.
inline constexpr char NoInteractionVariable[] = "KVNI";
inline constexpr char LineFlushVariable[] = "KVLINE";
inline const QString EnvironmentValue = QStringLiteral("1");

// Diagnostic texts.
inline const QString Ping = QStringLiteral("ping");
inline const QString GetVariant = QStringLiteral("get hardware variant");
inline const QString UploadBegin = QStringLiteral("cfgupload begin");
inline const QString InstallBegin = QStringLiteral("install begin");
inline const QString FlagTest = QStringLiteral("flag test ");
inline const QString FlagOverride = QStringLiteral("flag override ");
inline const QStringList Flags = {QStringLiteral("bootloader-writeprotect"), QStringLiteral("flash-region-readonly"),
                                  QStringLiteral("voiceprompt-partition-write-protect")};
inline const QString ClearStore = QStringLiteral("nvm clear-store ");
inline const QStringList Stores = {
    QStringLiteral("pairtable"), QStringLiteral("userkeys"),        QStringLiteral("eventcount"),
    QStringLiteral("alarms"),    QStringLiteral("crashdump"),       QStringLiteral("bondings"),
    QStringLiteral("macros"),    QStringLiteral("usagelogs"),       QStringLiteral("dspfilter"),
    QStringLiteral("presets"),   QStringLiteral("callhistorylogs"), QStringLiteral("tuning")};
inline const QString CommitFirmware = QStringLiteral("commit-firmware");
inline const QString CommitLegacy = QStringLiteral("commit-legacyfw");

// Direct-run words.
inline const QString Version = QStringLiteral("version");
inline const QString ReadBack = QStringLiteral("--readback");
inline const QString ReadConfig = QStringLiteral("readcfg");
inline const QString WriteConfig = QStringLiteral("writecfg");
inline const QString UploadEnd = QStringLiteral("cfg-end");
inline const QString FlashStaged = QStringLiteral("flashapp");
inline const QString FlashShort = QStringLiteral("flashapp-with-resources");
inline const QString ImageFile = QStringLiteral("firmware.kvximg");
inline const QString PromptStore = QStringLiteral("vpstore");
inline const QString OldPromptApi = QStringLiteral("--v1api");
inline const QString PromptsFolderOption = QStringLiteral("--prompts-folder=");
inline const QString ImportDefaults = QStringLiteral("import-defaults");
inline const QString FileOption = QStringLiteral("--file");
inline const QString DefaultsFile = QStringLiteral("content/setting/defaults.xml");
inline const QString PromptsRoot = QStringLiteral("content/prompts");
// The voice-prompt files of a folder; matched without regard to letter case.
inline const QStringList PromptPatterns = {QStringLiteral("*.wav"), QStringLiteral("*.ogg")};

// Output.
inline const QString Pong = QStringLiteral("pong");
inline const QString VariantPrefix = QStringLiteral("[board] DeviceVariant=");
inline const QString VariantZeroLine = QStringLiteral("Variant: BASEHW");
inline const QString VersionPrefix = QStringLiteral("FWVER ");
inline const QString ReadBackLine = QStringLiteral("Reading back firmware version");
inline const QString Done = QStringLiteral("OK");
inline const QString ProgressPrefix = QStringLiteral("Progress tick: ");

// Exit codes.
inline constexpr int ExitBadCall = 2;
// Run returns ExitNoDevice when the root variable is empty or the port names no existing folder,
// and ExitBadCall for a wrong call, a missing environment, an unknown command or a fault profile
// it cannot read.
inline constexpr int ExitNoDevice = 3;
inline constexpr int ExitRefused = 4;
inline constexpr int ExitInvalidSettings = 5;
inline constexpr int ExitNoPromptFolder = 6;

} // namespace Simulator::Protocol

namespace Simulator::Layout {

// An empty or unset value ends every run with ExitNoDevice before any argument is looked at.
inline constexpr char RootVariable[] = "ORBA_SIM_ROOT";

inline const QString VariantFile = QStringLiteral("variant");
inline const QString VersionFile = QStringLiteral("version");
inline const QString SettingsFile = QStringLiteral("settings.xml");
inline const QString PromptsFolder = QStringLiteral("voiceprompts");
// Read by FaultProfile::Read on every recognised command; when the file is absent, the profile is
// empty.
inline const QString FaultFile = QStringLiteral("faults");
// Each run appends one tab-separated line holding the working directory and then the command
// arguments, with tabs and line breaks escaped.
inline const QString JournalFile = QStringLiteral("journal");
// The process ids of the helpers that "linger" rules left behind, one a line.
inline const QString HelperFile = QStringLiteral("helpers");

inline const QString DefaultVariant = QStringLiteral("00000000");
inline const QString DefaultVersion = QStringLiteral("v1.2.1.7");

// The folder name of a port: every '/' becomes '_'. The names "", "." and ".." name no headset.
inline QString FolderName(const QString &port)
{
    // An empty result makes Run report no device, so no port can name the root itself or its
    // parent.
    if (port.isEmpty() || port == QLatin1String(".") || port == QLatin1String(".."))
        return QString();
    // "/dev/ttyACM0" becomes "_dev_ttyACM0"; since every '/' is replaced, the name never holds a
    // path separator, and the port passed in is left unchanged.
    return QString(port).replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace Simulator::Layout
