/*
 * Models each simulated headset as a folder of state files under one simulator root. SimulatorRoot
 * owns a temporary root and points the root environment variable at it for its lifetime. Setters
 * go through write, path and WriteFile, which make any missing parent folders; readers go through
 * ReadAll and give empty results when a file is absent. The SimulatorFault builders spell
 * single-line rules that AddFault or SetFaults put into the fault profile, one per line. Journal
 * parses the tab-separated lines that device-tool runs leave. WriteUpdateFolder, SimulatorProgram
 * and SimulatorEnvironment prepare the inputs for tests that start the simulator themselves.
 */
#include "simulated_headset.h"

#include "protocol.h"
#include "test_data.h"
#include "utils/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport {

namespace L = Simulator::Layout;
namespace P = Simulator::Protocol;

namespace {

void WriteFile(const QString &path, const QByteArray &content)
{
    // Parent folders are made first, so nested names such as a prompt folder and its file can be
    // written in one call. Any failure is fatal, so the test stops rather than running on a
    // missing state file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Comparing the byte count with the content size also catches short writes; empty content
    // passes, since zero bytes are expected.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList SortedEntries(const QString &folder, QDir::Filters filters)
{
    // "." and ".." are always left out. Sorting by name gives a stable order for comparisons. A
    // folder that does not exist gives an empty list.
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Nothing is created here, so an object can stand for a port that has no folder, in which case
// Exists is false.
SimulatedHeadset::SimulatedHeadset(const QString &root, const QString &port)
    : m_port(port), m_folder(root + QLatin1Char('/') + L::FolderName(port))
{
}

bool SimulatedHeadset::Exists() const
{
    return QFileInfo(m_folder).isDir();
}

void SimulatedHeadset::SetVariant(quint32 variant)
{
    QString digits;
    // The lowest byte comes first, each as two uppercase hex digits. For example, 0x01020304 gives
    // "04", "03", "02", "01", which makes "04030201".
    for (int byte = 0; byte < 4; ++byte)
        digits += QStringLiteral("%1").arg((variant >> (8 * byte)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    SetVariantText(digits);
}

void SimulatedHeadset::SetVariantText(const QString &text)
{
    // The trailing newline is what VersionText and similar readers trim away.
    write(L::VariantFile, text.toUtf8() + '\n');
}

void SimulatedHeadset::SetVersion(quint64 packed)
{
    SetVersionText(Utils::VersionToString(packed));
}

void SimulatedHeadset::SetVersionText(const QString &text)
{
    write(L::VersionFile, text.toUtf8() + '\n');
}

QString SimulatedHeadset::VersionText() const
{
    // trimmed drops the newline that SetVersionText appends. A missing file reads as empty, so the
    // result is then an empty text.
    return QString::fromUtf8(ReadAll(path(L::VersionFile))).trimmed();
}

void SimulatedHeadset::SetSettingsDocument(const QByteArray &document)
{
    write(L::SettingsFile, document);
}

QByteArray SimulatedHeadset::SettingsDocument() const
{
    return ReadAll(path(L::SettingsFile));
}

bool SimulatedHeadset::HasSettingsDocument() const
{
    return QFileInfo::exists(path(L::SettingsFile));
}

void SimulatedHeadset::RemoveSettingsDocument()
{
    // Removing a file that is already gone only returns false, which is ignored here.
    QFile::remove(path(L::SettingsFile));
}

void SimulatedHeadset::AddVoicePrompt(const QString &folder, const QString &file, const QByteArray &content)
{
    write(L::PromptsFolder + QLatin1Char('/') + folder + QLatin1Char('/') + file, content);
}

QStringList SimulatedHeadset::VoicePromptFolders() const
{
    return SortedEntries(path(L::PromptsFolder), QDir::Dirs);
}

QStringList SimulatedHeadset::VoicePromptFiles(const QString &folder) const
{
    return SortedEntries(path(L::PromptsFolder + QLatin1Char('/') + folder), QDir::Files);
}

void SimulatedHeadset::AddFault(const QString &rule)
{
    // Unlike write, this call makes no folders, so the headset folder must already exist, as
    // AddHeadset ensures. Append keeps the earlier rules.
    QFile file(path(L::FaultFile));
    // A rule plus its newline is at least one byte, so a result of zero or less means the write
    // failed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(rule.toUtf8() + '\n') <= 0)
        qFatal("cannot write the fault profile of %s", qPrintable(m_port));
}

void SimulatedHeadset::SetFaults(const QStringList &rules)
{
    QByteArray profile;
    for (const QString &rule : rules)
        profile += rule.toUtf8() + '\n';
    // This replaces the whole profile. An empty list leaves an empty profile file.
    write(L::FaultFile, profile);
}

void SimulatedHeadset::ClearFaults()
{
    QFile::remove(path(L::FaultFile));
}

QList<qint64> SimulatedHeadset::Helpers() const
{
    QList<qint64> pids;
    // There is one pid per line. Blank lines are skipped, including the one after the final
    // newline, and a non-numeric line reads as 0.
    for (const QByteArray &line : ReadAll(path(L::HelperFile)).split('\n')) {
        if (!line.isEmpty())
            pids << line.toLongLong();
    }
    return pids;
}

QList<SimulatorRun> SimulatedHeadset::Journal() const
{
    QList<SimulatorRun> runs;
    const QList<QByteArray> lines = ReadAll(path(L::JournalFile)).split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // The first tab-separated field is the working folder and the rest are the arguments. For
        // example, "dir\tversion\t--readback" gives "dir" and {"version", "--readback"}.
        QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        const QString workingFolder = fields.takeFirst();
        runs.append({workingFolder, fields});
    }
    return runs;
}

QStringList SimulatedHeadset::JournalCommands() const
{
    QStringList commands;
    for (const SimulatorRun &run : Journal())
        commands.append(run.arguments.join(QLatin1Char(' ')));
    return commands;
}

void SimulatedHeadset::ClearJournal()
{
    QFile::remove(path(L::JournalFile));
}

void SimulatedHeadset::Detach()
{
    // Removing the whole folder makes later Headset(port).Exists() calls false.
    QDir(m_folder).removeRecursively();
}

QString SimulatedHeadset::path(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

void SimulatedHeadset::write(const QString &name, const QByteArray &content) const
{
    WriteFile(path(name), content);
}

SimulatorRoot::SimulatorRoot()
{
    // The old value is saved only when the variable is set, so a variable set to an empty value is
    // restored as set rather than removed.
    if (qEnvironmentVariableIsSet(L::RootVariable))
        m_previous = qgetenv(L::RootVariable);
    // The change reaches this process and any child it starts afterwards.
    qputenv(L::RootVariable, QFile::encodeName(m_folder.path()));
}

SimulatorRoot::~SimulatorRoot()
{
    // The saved value is restored, or the variable is removed if it had none.
    if (m_previous)
        qputenv(L::RootVariable, *m_previous);
    else
        qunsetenv(L::RootVariable);
}

SimulatedHeadset SimulatorRoot::AddHeadset(const QString &port, const QString &versionText)
{
    SimulatedHeadset headset(Path(), port);
    // An empty folder name for the port, or a failed mkpath, is fatal. Otherwise the headset
    // starts with variant "00000000" and the given version text only.
    if (L::FolderName(port).isEmpty() || !QDir().mkpath(headset.Folder()))
        qFatal("cannot make a simulated headset for the port '%s'", qPrintable(port));
    headset.SetVariant(0);
    headset.SetVersionText(versionText);
    return headset;
}

SimulatedHeadset SimulatorRoot::Headset(const QString &port) const
{
    // This neither checks nor creates anything. Use Exists to learn whether the headset is there.
    return SimulatedHeadset(Path(), port);
}

namespace SimulatorFault {

// Keyed rules read "<key> <action> [number]". For example, Exit("ping", 3) gives "ping exit 3",
// and a key holding spaces, such as "version --readback", is kept whole.
QString Exit(const QString &key, int code)
{
    return QStringLiteral("%1 exit %2").arg(key).arg(code);
}

QString StderrOnly(const QString &key)
{
    return key + QStringLiteral(" stderr-only");
}

QString Progress(const QString &key, int lines)
{
    return QStringLiteral("%1 progress %2").arg(key).arg(lines);
}

QString Hang(const QString &key)
{
    return key + QStringLiteral(" hang");
}

QString Crash(const QString &key)
{
    return key + QStringLiteral(" crash");
}

QString CrashBefore(const QString &key)
{
    return key + QStringLiteral(" crash-before");
}

QString Linger(const QString &key)
{
    return key + QStringLiteral(" linger");
}

// These line-replacement rules carry a fixed prefix instead of a command key.
QString VariantLine(const QString &text)
{
    return QStringLiteral("variant-lines ") + text;
}

QString VersionLine(const QString &text)
{
    return QStringLiteral("version-lines ") + text;
}

QString ReadBackLine(const QString &text)
{
    return QStringLiteral("readback-lines ") + text;
}

QString SettingsMissing()
{
    return QStringLiteral("settings missing");
}

QString SettingsMalformed()
{
    return QStringLiteral("settings malformed");
}

} // namespace SimulatorFault

void WriteUpdateFolder(const QString &folder, const QString &versionText,
                       const QList<std::pair<QString, QStringList>> &promptFolders, bool withDefaults)
{
    WriteFile(folder + QLatin1Char('/') + P::ImageFile, versionText.toUtf8() + "\nimage\n");
    for (const auto &[name, files] : promptFolders) {
        const QString promptFolder = folder + QLatin1Char('/') + P::PromptsRoot + QLatin1Char('/') + name;
        // The folder is made explicitly, so a prompt folder with no files still exists.
        if (!QDir().mkpath(promptFolder))
            qFatal("cannot make %s", qPrintable(promptFolder));
        for (const QString &file : files)
            WriteFile(promptFolder + QLatin1Char('/') + file, file.toUtf8());
    }
    if (withDefaults)
        WriteFile(folder + QLatin1Char('/') + P::DefaultsFile, "<defaults/>\n");
}

QString SimulatorProgram()
{
    return BinDir() + QStringLiteral("/kalvodiag-cli");
}

QProcessEnvironment SimulatorEnvironment()
{
    // Starting from this process's environment carries over the root variable that a living
    // SimulatorRoot has set. Two more variables are added on top.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(P::NoInteractionVariable), P::EnvironmentValue);
    environment.insert(QLatin1String(P::LineFlushVariable), P::EnvironmentValue);
    return environment;
}

} // namespace TestSupport
