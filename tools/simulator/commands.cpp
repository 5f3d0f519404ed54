/*
 * Turns a command line aimed at the simulated headset into a Command and runs it. Match checks the
 * first word and the exact number of arguments, gives no value for anything it does not know, and
 * keeps the full argument list in the result; Execute then dispatches on the kind. State lives as
 * files in context.folder (version, variant, settings document, voice-prompt folders) and is read
 * back with fallbacks, while context.profile can replace printed lines or spoil a settings read.
 * Each handler writes through context.output and returns 0 or a Protocol exit code.
 */
#include "commands.h"

#include "protocol.h"
#include "schema_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace Simulator {

namespace P = Protocol;
namespace L = Layout;

namespace {

std::optional<Command> MatchDiagnostic(const QString &text)
{
    // Diagnostic texts that are only acknowledged: the install and commit words, a test and an
    // override for each flag, and a clear for each store.
    QStringList others = {P::InstallBegin, P::CommitFirmware, P::CommitLegacy};
    for (const QString &flag : P::Flags)
        others << P::FlagTest + flag << P::FlagOverride + flag;
    for (const QString &store : P::Stores)
        others << P::ClearStore + store;

    // Starts as an acknowledgement that echoes the raw text; the three special texts change only
    // the kind, and any text outside the list gives no command.
    Command command{Command::Kind::OkText, {text}, {}, text};
    if (text == P::Ping)
        command.kind = Command::Kind::Ping;
    else if (text == P::GetVariant)
        command.kind = Command::Kind::Variant;
    else if (text == P::UploadBegin)
        command.kind = Command::Kind::Ok;
    else if (!others.contains(text))
        return std::nullopt;
    return command;
}

// A voice-prompt folder's name is one path component of the update folder, never a way out of it.
bool IsFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

std::optional<Command> MatchPrompts(const QStringList &arguments)
{
    // The first argument is the command word itself.
    QStringList rest = arguments.mid(1);
    if (!rest.isEmpty() && rest.first() == P::OldPromptApi)
        rest.removeFirst();
    // What remains must be the option joined to a name, then that name again; for example the
    // option followed by en, then en, gives Prompts with text en.
    if (rest.size() != 2 || !rest.at(0).startsWith(P::PromptsFolderOption))
        return std::nullopt;
    const QString name = rest.at(0).mid(P::PromptsFolderOption.size());
    // Two names that differ, or a name that could leave the folder, do not form this command.
    if (name != rest.at(1) || !IsFolderName(name))
        return std::nullopt;
    return Command{Command::Kind::Prompts, {P::PromptStore, P::PromptStore + QLatin1Char(':') + name}, arguments, name};
}

QString Joined(const QStringList &arguments)
{
    return arguments.join(QLatin1Char(' '));
}

QString ReadState(const QString &folder, const QString &name, const QString &fallback)
{
    QFile file(folder + QLatin1Char('/') + name);
    // A missing or unreadable file gives the fallback, while an empty file gives an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves the old state in place.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

void PrintLines(const Context &context, const std::optional<QStringList> &replacement, const QString &own)
{
    // Profile lines, when present, replace the simulator's own line entirely, even when the list
    // is empty.
    for (const QString &line : replacement.value_or(QStringList{own}))
        context.output.Line(line);
}

// Holds the request file to the form the system writes: six non-empty names joined by LF, nothing more.
std::optional<QString> CheckRequest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the request file %1").arg(path);
    const QByteArray content = file.readAll();
    if (content.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("request file starts with a byte-order mark");
    if (content.contains('\r'))
        return QStringLiteral("request file holds a carriage return");
    // Six names give six pieces; a trailing LF adds a seventh, empty piece and fails the count,
    // and an empty file gives one empty piece.
    const QList<QByteArray> names = content.split('\n');
    if (names.size() != 6)
        return QStringLiteral("request file holds %1 lines, not 6").arg(names.size());
    for (const QByteArray &name : names) {
        if (name.isEmpty())
            return QStringLiteral("request file holds an empty name");
    }
    return std::nullopt;
}

int ReadConfig(const Command &command, const Context &context)
{
    // Match accepted this kind only with four arguments; index 2 is the request file and index 3
    // the file to fill.
    const QString &settingsPath = command.arguments.at(3);
    if (const auto problem = CheckRequest(command.arguments.at(2))) {
        context.output.Error(*problem);
        return P::ExitRefused;
    }
    // The missing fault deletes any file at the target and still reports success, so the caller
    // finds no document.
    if (context.profile.Settings() == FaultProfile::SettingsFault::Missing) {
        QFile::remove(settingsPath);
        return 0;
    }
    QFile stored(context.folder + QLatin1Char('/') + L::SettingsFile);
    const bool haveStored = stored.open(QIODevice::ReadOnly);
    QByteArray document = haveStored ? stored.readAll() : QByteArray();
    // This also applies with nothing stored: an empty document is no longer than 8 bytes and takes
    // the fixed fragment.
    if (context.profile.Settings() == FaultProfile::SettingsFault::Malformed) {
        // Cut inside the root element, so the result is never well-formed.
        document = document.size() > 8
                       ? document.left(document.size() / 2)
                       : QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DeviceConfig><");
    } else if (!haveStored) {
        // Without the fault, a headset with no stored document refuses.
        context.output.Error(QStringLiteral("the headset holds no settings document"));
        return P::ExitRefused;
    }
    QFile target(settingsPath);
    // Written in place with truncation, not through QSaveFile.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(document) != document.size()) {
        context.output.Error(QStringLiteral("cannot write the settings file %1").arg(settingsPath));
        return P::ExitRefused;
    }
    return 0;
}

int WriteConfig(const Command &command, const Context &context)
{
    // Match accepted this kind only with three arguments: the schema at index 1 and the document
    // at index 2.
    const QString &schemaPath = command.arguments.at(1);
    const QString &settingsPath = command.arguments.at(2);
    if (const auto problem = CheckAgainstSchema(schemaPath, settingsPath)) {
        context.output.Error(*problem);
        // A document that fails the schema gets its own exit code, apart from other refusals.
        return P::ExitInvalidSettings;
    }
    // The stored copy changes only when the whole upload has been read and committed.
    QFile uploaded(settingsPath);
    if (!uploaded.open(QIODevice::ReadOnly) ||
        !WriteFile(context.folder + QLatin1Char('/') + L::SettingsFile, uploaded.readAll())) {
        context.output.Error(QStringLiteral("cannot store the settings document"));
        return P::ExitRefused;
    }
    return 0;
}

int Flash(const Context &context)
{
    // The image is looked up in the current folder, not in context.folder.
    QFile image(QDir::current().filePath(P::ImageFile));
    if (!image.open(QIODevice::ReadOnly)) {
        context.output.Error(QStringLiteral("no firmware image %1 in %2").arg(P::ImageFile, QDir::currentPath()));
        return P::ExitRefused;
    }
    const QString version = QString::fromUtf8(image.readLine()).trimmed();
    // The first line must be v or V followed by three or four dotted numbers; the pattern is built
    // once and reused.
    static const QRegularExpression versionPattern(QStringLiteral("^v\\d+\\.\\d+\\.\\d+(\\.\\d+)?$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (!versionPattern.match(version).hasMatch()) {
        context.output.Error(QStringLiteral("firmware image holds no readable version"));
        return P::ExitRefused;
    }
    // Stored with an LF; ReadState trims it when the version is read back.
    if (!WriteFile(context.folder + QLatin1Char('/') + L::VersionFile, version.toUtf8() + '\n')) {
        context.output.Error(QStringLiteral("cannot store the firmware version"));
        return P::ExitRefused;
    }
    return 0;
}

// A headset takes from a voice-prompt folder only its prompt files: those directly in it that match one of the
// prompt patterns, as the update package's layout defines them (docs/update-package.md).
bool CopyPrompts(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    // Only entries directly in the folder are listed, so files in subfolders are not copied;
    // Hidden lets the patterns match names that start with a dot.
    const QFileInfoList files = QDir(from).entryInfoList(P::PromptPatterns, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        // QFile::copy does not overwrite, which is why StorePrompts clears the target first.
        if (!QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName()))
            return false;
    }
    return true;
}

int StorePrompts(const Command &command, const Context &context)
{
    // command.text passed IsFolderName in MatchPrompts, so it is a single component under
    // PromptsRoot.
    const QString source = QDir::current().filePath(P::PromptsRoot + QLatin1Char('/') + command.text);
    if (!QFileInfo(source).isDir()) {
        context.output.Error(QStringLiteral("no voice-prompt folder %1").arg(source));
        return P::ExitNoPromptFolder;
    }
    const QString target = context.folder + QLatin1Char('/') + L::PromptsFolder + QLatin1Char('/') + command.text;
    // An earlier copy of the same folder is removed so the stored set matches the source exactly
    // and copies do not collide.
    QDir(target).removeRecursively();
    if (!CopyPrompts(source, target)) {
        context.output.Error(QStringLiteral("cannot store the voice-prompt folder %1").arg(command.text));
        return P::ExitRefused;
    }
    return 0;
}

int ImportDefaults(const Context &context)
{
    // Only the file's presence is checked; its content is not read.
    if (!QFileInfo(QDir::current().filePath(P::DefaultsFile)).isFile()) {
        context.output.Error(QStringLiteral("no defaults file %1 in %2").arg(P::DefaultsFile, QDir::currentPath()));
        return P::ExitRefused;
    }
    return 0;
}

} // namespace

std::optional<Command> Match(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString &word = arguments.first();
    const qsizetype count = arguments.size();
    std::optional<Command> command;
    // Each branch fixes the argument count, so the handlers can index arguments without further
    // checks.
    if (word == P::Diag && count == 3 && arguments.at(1) == P::RawCmd)
        command = MatchDiagnostic(arguments.at(2));
    else if (word == P::Version && count == 1)
        command = Command{Command::Kind::Version, {P::Version}, {}, {}};
    else if (word == P::Version && count == 2 && arguments.at(1) == P::ReadBack)
        command = Command{Command::Kind::ReadBack, {Joined(arguments)}, {}, {}};
    else if (word == P::ReadConfig && count == 4)
        command = Command{Command::Kind::ReadConfig, {word}, {}, {}};
    else if (word == P::WriteConfig && count == 3)
        command = Command{Command::Kind::WriteConfig, {word}, {}, {}};
    else if (word == P::UploadEnd && count == 1)
        command = Command{Command::Kind::Ok, {word}, {}, {}};
    else if ((word == P::FlashStaged || word == P::FlashShort) && count == 2 && arguments.at(1) == P::ImageFile)
        command = Command{Command::Kind::Flash, {word}, {}, {}};
    else if (word == P::PromptStore)
        command = MatchPrompts(arguments);
    else if (word == P::ImportDefaults && count == 3 && arguments.at(1) == P::FileOption &&
             arguments.at(2) == P::DefaultsFile)
        command = Command{Command::Kind::ImportDefaults, {word}, {}, {}};
    // The full argument list is kept for the handlers, overwriting the identical list that
    // MatchPrompts set.
    if (command)
        command->arguments = arguments;
    return command;
}

int Execute(const Command &command, const Context &context)
{
    // Called only by the kinds that print a version; a missing file shows the default version.
    const auto version = [&context] { return ReadState(context.folder, L::VersionFile, L::DefaultVersion); };
    switch (command.kind) {
    case Command::Kind::Ping:
        context.output.Line(P::Pong);
        return 0;
    case Command::Kind::Variant:
        PrintLines(context, context.profile.VariantLines(),
                   P::VariantPrefix + ReadState(context.folder, L::VariantFile, L::DefaultVariant));
        return 0;
    case Command::Kind::Version:
        PrintLines(context, context.profile.VersionLines(), P::VersionPrefix + version());
        return 0;
    case Command::Kind::ReadBack:
        // Read-back prints a fixed line before the version line or its profile replacement.
        context.output.Line(P::ReadBackLine);
        PrintLines(context, context.profile.ReadBackLines(), P::VersionPrefix + version());
        return 0;
    case Command::Kind::ReadConfig:
        return ReadConfig(command, context);
    case Command::Kind::WriteConfig:
        return WriteConfig(command, context);
    case Command::Kind::Ok:
        context.output.Line(P::Done);
        return 0;
    case Command::Kind::OkText:
        context.output.Line(P::Done + QLatin1Char(' ') + command.text);
        return 0;
    case Command::Kind::Flash:
        return Flash(context);
    case Command::Kind::Prompts:
        return StorePrompts(command, context);
    case Command::Kind::ImportDefaults:
        return ImportDefaults(context);
    }
    // Reached only for a kind value the switch does not list.
    return P::ExitBadCall;
}

} // namespace Simulator
