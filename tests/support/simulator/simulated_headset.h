#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace TestSupport {

// One run of the device tool as the simulated headset's journal holds it.
struct SimulatorRun
{
    QString workingFolder;
    QStringList arguments; // the command arguments after "--"
};

// One simulated headset: the folder <root>/<port with '/' as '_'> and the state files in it
// (docs/device-tool.md, "The device simulator").
class SimulatedHeadset
{
public:
    SimulatedHeadset(const QString &root, const QString &port);

    QString Port() const { return m_port; }
    QString Folder() const { return m_folder; }
    bool Exists() const;

    // The variant file: eight hex digits, lowest byte first; SetVariant writes the digits of a number.
    void SetVariant(quint32 variant);
    void SetVariantText(const QString &text);
    void SetVersion(quint64 packed); // as Utils::VersionToString writes it
    void SetVersionText(const QString &text);
    QString VersionText() const; // the version file's text, trimmed; empty when there is none

    void SetSettingsDocument(const QByteArray &document);
    QByteArray SettingsDocument() const; // empty when none is stored
    bool HasSettingsDocument() const;
    void RemoveSettingsDocument();

    // Installed voice prompts: voiceprompts/<folder>/<file>.
    void AddVoicePrompt(const QString &folder, const QString &file, const QByteArray &content = {});
    QStringList VoicePromptFolders() const;                    // sorted by name
    QStringList VoicePromptFiles(const QString &folder) const; // sorted by name

    // The fault profile: one rule per line (see SimulatorFault for the rules' spelling).
    void AddFault(const QString &rule);
    void SetFaults(const QStringList &rules);
    void ClearFaults();

    // The process ids of the helpers that "linger" rules left behind.
    QList<qint64> Helpers() const;

    QList<SimulatorRun> Journal() const;
    // The arguments of each run, each joined by single spaces: {"diag --rawcmd ping", "version", ...}.
    QStringList JournalCommands() const;
    void ClearJournal();

    // Takes the headset away: later runs on its port find no device.
    void Detach();

private:
    QString path(const QString &name) const;
    void write(const QString &name, const QByteArray &content) const;

    QString m_port;
    QString m_folder;
};

// A simulator root for one test: a temporary folder that ORBA_SIM_ROOT names for as long as this object lives
// (the variable's earlier value, or its absence, comes back afterwards). Every device-tool run that the test
// starts meanwhile, from this process or its children, reaches the headsets made here.
class SimulatorRoot
{
public:
    SimulatorRoot();
    ~SimulatorRoot();

    SimulatorRoot(const SimulatorRoot &) = delete;
    SimulatorRoot &operator=(const SimulatorRoot &) = delete;

    bool IsValid() const { return m_folder.isValid(); }
    QString Path() const { return m_folder.path(); }

    // A new headset on the port: variant 0, the given version, no settings document, no voice prompts.
    SimulatedHeadset AddHeadset(const QString &port, const QString &versionText = QStringLiteral("v1.2.1.7"));
    // The headset on the port, whether it exists or not.
    SimulatedHeadset Headset(const QString &port) const;

private:
    QTemporaryDir m_folder;
    std::optional<QByteArray> m_previous;
};

// Fault rules, spelled as the profile takes them. Keys are those of docs/device-tool.md ("ping",
// "get hardware variant", "version", "version --readback", "readcfg", "writecfg", "flashapp", "vpstore",
// "vpstore:<name>", "commit-firmware", ...).
namespace SimulatorFault {
QString Exit(const QString &key, int code);
QString StderrOnly(const QString &key);
QString Progress(const QString &key, int lines);
QString Hang(const QString &key);
// Killed with SIGKILL after the command has done its work (and printed its output), or before it (after its
// progress lines only): the headset stores what the command stores, or nothing.
QString Crash(const QString &key);
QString CrashBefore(const QString &key);
// The command runs as usual, but leaves a helper behind that holds its output open and never ends.
QString Linger(const QString &key);
// Lines printed instead of the command's own variant, version or read-back version line, one rule per line.
QString VariantLine(const QString &text);
QString VersionLine(const QString &text);
QString ReadBackLine(const QString &text);
QString SettingsMissing();
QString SettingsMalformed();
} // namespace SimulatorFault

// Makes an update folder as the installation reads it: firmware.kvximg whose first line is the version text,
// content/prompts/<name>/ with the given files for each voice-prompt folder (in this order of creation), and
// content/setting/defaults.xml unless withDefaults is false.
void WriteUpdateFolder(const QString &folder, const QString &versionText,
                       const QList<std::pair<QString, QStringList>> &promptFolders = {}, bool withDefaults = true);

// The simulator as the build placed it: <build>/bin/kalvodiag-cli.
QString SimulatorProgram();
// The environment the device tool expects (this process's own, with KVNI=1 and KVLINE=1), for tests that start
// the simulator themselves.
QProcessEnvironment SimulatorEnvironment();

} // namespace TestSupport
