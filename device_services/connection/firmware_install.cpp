/*
 * Installs a firmware update on one device through the device tool and returns the version read
 * back from the device afterwards. The install runs in stages: preparation, then image transfer,
 * then voice prompts and finish commands in the staged form only, and last the version read-back.
 * Preparation ignores every exit code. Each later stage runs only while the ones before it
 * succeeded, and the first failure is logged and returned. Progress goes through raiseProgress in
 * step counts named by DeviceConnection constants, and the short form reports the steps of the
 * stages it skips all at once.
 */
#include "device_connection.h"
#include "tool_output.h"

#include "utils/logger.h"
#include "utils/version.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

const QString OpeningCommand = QStringLiteral("install begin");

// A protection test, and the override that is sent only when the test exits with zero.
struct CheckPair
{
    QString check;
    QString followUp;
};

// Each pair is one preparation step, counted against PrepareSteps by the static_assert below.
const CheckPair CheckPairs[] = {
    {QStringLiteral("flag test bootloader-writeprotect"), QStringLiteral("flag override bootloader-writeprotect")},
    {QStringLiteral("flag test flash-region-readonly"), QStringLiteral("flag override flash-region-readonly")},
    {QStringLiteral("flag test voiceprompt-partition-write-protect"),
     QStringLiteral("flag override voiceprompt-partition-write-protect")},
};

const QString StoreCommandPrefix = QStringLiteral("nvm clear-store ");
// Each word becomes one command, nvm clear-store followed by the word, and one preparation step.
const QString StoreWords[] = {
    QStringLiteral("pairtable"), QStringLiteral("userkeys"),        QStringLiteral("eventcount"),
    QStringLiteral("alarms"),    QStringLiteral("crashdump"),       QStringLiteral("bondings"),
    QStringLiteral("macros"),    QStringLiteral("usagelogs"),       QStringLiteral("dspfilter"),
    QStringLiteral("presets"),   QStringLiteral("callhistorylogs"), QStringLiteral("tuning"),
};

// The staged form sends the image with StagedImageWord and the short form with ShortImageWord;
// ImageFile is looked up in the update folder, which is the tool's working folder.
const QString StagedImageWord = QStringLiteral("flashapp");
const QString ShortImageWord = QStringLiteral("flashapp-with-resources");
const QString ImageFile = QStringLiteral("firmware.kvximg");

const QStringList CurrentPromptPrefix = {QStringLiteral("vpstore")};
const QStringList OldPromptPrefix = {QStringLiteral("vpstore"), QStringLiteral("--v1api")};
const QString PromptFolderOption = QStringLiteral("--prompts-folder=");
// The first folder name is the package's content folder, which also holds the defaults of the second finish.
const QString ContentFolder = QStringLiteral("content");
const QString PromptRoot = ContentFolder + QStringLiteral("/prompts");

const QString SingleFinishCommand = QStringLiteral("commit-firmware");
const QString FirstFinishCommand = QStringLiteral("commit-legacyfw");
// Together with DefaultsPath, the second finish runs import-defaults --file
// content/setting/defaults.xml in the update folder.
const QStringList SecondFinishCommand = {QStringLiteral("import-defaults"), QStringLiteral("--file")};
const QStringList DefaultsPath = {ContentFolder, QStringLiteral("setting"), QStringLiteral("defaults.xml")};
const QStringList ReadBackCommand = {QStringLiteral("version"), QStringLiteral("--readback")};

const QString InstallLogText = QStringLiteral("Firmware install: ");
const QString ImageFailureFormat = QStringLiteral("Transferring the firmware to %1 failed with code %2.");
const QString PromptFailureFormat = QStringLiteral("Voice-prompt folder %1 failed, code %2.");
const QString FinishFailureFormat = QStringLiteral("Finishing the installation on %1 failed with %2");
const QString FirstFinishFailureFormat =
    QStringLiteral("The first finish command on %1 failed with exit code %2; going on with the next.");
const QString ReadBackFailureFormat = QStringLiteral("Reading back the version of %1 failed with code %2");
const QString NoReadBackStart = QStringLiteral("Device ");
const QString NoReadBackEnd = QStringLiteral(" sent no version line at all.");
const QString InstalledText = QStringLiteral(" is updated.");

// These are compared as whole quint64 values: a device below ShortFormDeviceVersion or an update
// below ShortFormUpdateVersion takes the staged form.
constexpr quint64 ShortFormDeviceVersion = 0x01020107;
constexpr quint64 ShortFormUpdateVersion = 0x01020200;
constexpr quint64 CurrentPromptDeviceVersion = 0x01020101;
// An update above this finishes with SingleFinishCommand; an update up to and including it
// finishes with the first and second finish commands.
constexpr quint64 LastTwoFinishVersion = 0x01020103;

// The message of a failed step, filled with its subject (the port or a voice-prompt folder) and the exit code.
QString failureMessage(const QString &format, const QString &subject, int exitCode)
{
    return format.arg(subject, QString::number(exitCode));
}

// A step that ends the installation logs its message before it is returned.
template <typename T = void> Utils::Result<T> loggedFailure(Logger *logger, const QString &message)
{
    logger->Print(message);
    return Utils::Result<T>::Fail(message);
}

} // namespace

// One opening command, three check pairs and twelve store commands make 16 steps, which must equal
// PrepareSteps; adding a pair or a store word changes the sum.
static_assert(1 + std::size(CheckPairs) + std::size(StoreWords) == DeviceConnection::PrepareSteps,
              "the opening command, each check pair and each store command report one step");

QCoro::Task<Utils::Result<quint64>> DeviceConnection::uploadUpdate_main(QString port, quint64 deviceVersion,
                                                                        QString updateFolder, quint64 updateVersion)
{
    m_logger->Print(InstallLogText + port);
    // Preparation has no result, so nothing it does can stop the install.
    co_await prepareInstall(port, updateFolder);

    // When both versions are at or above their thresholds the short form is used; when either one
    // is below, the staged form runs all stages.
    const bool staged = deviceVersion < ShortFormDeviceVersion || updateVersion < ShortFormUpdateVersion;
    // The handler captures port by value, so it stays valid for every stage it is handed to; each
    // progress line the tool prints raises progress while the image or the prompts are being sent.
    const ProcessHandler::COMStdOutHandler progressHandler = [this, port](QProcess *sender, const QString &line,
                                                                          const QString &tag) {
        ProcessHandler::defaultStdoutHandler(sender, line, tag);
        if (!line.isNull() && ToolOutput::IsProgressLine(line))
            raiseProgress(port);
    };
    Utils::Result<> done = co_await transferImage(port, updateFolder, staged, progressHandler);
    // Each stage runs only while done is still a success, so the first failure skips every later
    // stage and becomes the result.
    if (done.Success() && staged)
        done = co_await transferVoicePrompts(port, deviceVersion, updateFolder, progressHandler);
    if (done.Success() && staged)
        done = co_await finishInstall(port, updateFolder, updateVersion);
    // The short form has neither voice prompts nor finish commands: their steps are reported at once.
    if (done.Success() && !staged)
        raiseProgress(port, VoicePromptSteps + FinishSteps);
    if (!done.Success())
        co_return Utils::Result<quint64>::Fail(done.Error());
    // The read-back decides the final result: an install whose stages all succeeded still fails
    // when no version can be read back.
    co_return co_await readBackVersion(port, updateFolder);
}

QCoro::Task<> DeviceConnection::prepareInstall(QString port, QString updateFolder)
{
    // Every exit code is ignored here, but a failed check skips its follow-up.
    co_await SendDiagCmd(port, OpeningCommand, updateFolder);
    raiseProgress(port);
    for (const CheckPair &pair : CheckPairs) {
        if (co_await SendDiagCmd(port, pair.check, updateFolder) == 0)
            co_await SendDiagCmd(port, pair.followUp, updateFolder);
        // Progress rises once per pair whether or not the follow-up ran, so preparation makes the
        // 16 raiseProgress calls that the static_assert counts.
        raiseProgress(port);
    }
    for (const QString &word : StoreWords) {
        co_await SendDiagCmd(port, StoreCommandPrefix + word, updateFolder);
        raiseProgress(port);
    }
}

QCoro::Task<Utils::Result<>> DeviceConnection::transferImage(QString port, QString updateFolder, bool staged,
                                                             ProcessHandler::COMStdOutHandler progressHandler)
{
    const QStringList arguments = {staged ? StagedImageWord : ShortImageWord, ImageFile};
    const int exitCode = co_await KalvoDiag(port, arguments, updateFolder, progressHandler);
    if (exitCode != 0)
        co_return loggedFailure(m_logger, failureMessage(ImageFailureFormat, port, exitCode));
    // ImageTransferSteps is reported only after the transfer exits with zero, on top of the
    // progress lines the handler raised during it.
    raiseProgress(port, ImageTransferSteps);
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<>> DeviceConnection::transferVoicePrompts(QString port, quint64 deviceVersion,
                                                                    QString updateFolder,
                                                                    ProcessHandler::COMStdOutHandler progressHandler)
{
    const QStringList prefix = deviceVersion >= CurrentPromptDeviceVersion ? CurrentPromptPrefix : OldPromptPrefix;
    const QFileInfo root(QDir(updateFolder).filePath(PromptRoot));
    QStringList folders;
    // When the update has no prompt folder there is nothing to send: the stage succeeds and still
    // reports VoicePromptSteps.
    if (root.isDir()) {
        // Skipping prompts in a folder that cannot be read would report a half install as done.
        if (!root.isReadable())
            throw std::runtime_error(QStringLiteral("Cannot list %1").arg(root.filePath()).toStdString());
        folders = QDir(root.filePath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    }
    for (const QString &folder : std::as_const(folders)) {
        QStringList arguments = prefix;
        // For a folder named en on a current device, the arguments are vpstore --prompts-folder=en
        // en.
        arguments << PromptFolderOption + folder << folder;
        const int exitCode = co_await KalvoDiag(port, arguments, updateFolder, progressHandler);
        if (exitCode != 0)
            co_return loggedFailure(m_logger, failureMessage(PromptFailureFormat, folder, exitCode));
    }
    raiseProgress(port, VoicePromptSteps);
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<>> DeviceConnection::finishInstall(QString port, QString updateFolder, quint64 updateVersion)
{
    if (updateVersion > LastTwoFinishVersion) {
        const int exitCode = co_await SendDiagCmd(port, SingleFinishCommand);
        if (exitCode != 0)
            co_return loggedFailure(m_logger, failureMessage(FinishFailureFormat, port, exitCode));
        raiseProgress(port, FinishSteps);
        co_return Utils::Result<>::Ok();
    }
    int exitCode = co_await SendDiagCmd(port, FirstFinishCommand, updateFolder);
    // A failed first finish is only logged, and the second command is sent either way.
    if (exitCode != 0)
        m_logger->Print(failureMessage(FirstFinishFailureFormat, port, exitCode));
    raiseProgress(port);
    QStringList arguments = SecondFinishCommand;
    arguments << DefaultsPath.join(QLatin1Char('/'));
    exitCode = co_await KalvoDiag(port, arguments, updateFolder);
    if (exitCode != 0)
        co_return loggedFailure(m_logger, failureMessage(FinishFailureFormat, port, exitCode));
    raiseProgress(port);
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::readBackVersion(QString port, QString updateFolder)
{
    std::optional<quint64> readBack;
    // The same version-line handler that getVersion_main uses fills readBack, a local that lives
    // until the awaited run has ended.
    const int exitCode = co_await KalvoDiag(port, ReadBackCommand, updateFolder, versionLineHandler(readBack));
    if (exitCode != 0)
        co_return loggedFailure<quint64>(m_logger, failureMessage(ReadBackFailureFormat, port, exitCode));
    // An exit code of zero without a marked version line still fails the install.
    if (!readBack)
        co_return loggedFailure<quint64>(m_logger, NoReadBackStart + port + NoReadBackEnd);
    raiseProgress(port, ReadBackSteps);
    m_logger->Print(port + InstalledText);
    co_return Utils::Result<quint64>::Ok(*readBack);
}
