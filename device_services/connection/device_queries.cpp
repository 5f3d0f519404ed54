/*
 * Runs the DeviceConnection queries against one port: ping, hardware variant, firmware version,
 * settings read and settings upload. Each one sends tool commands through SendDiagCmd or
 * KalvoDiag, awaits the exit code, and turns a failed code or a missing answer into a logged,
 * failed Utils::Result. The variant and the version come from line handlers that write into a
 * local of the awaiting coroutine, so the value is only looked at after the run has ended. A
 * settings read goes through two DeviceFiles temporary files and hands the filled one to the
 * caller. An upload sends begin, write and end in that order.
 */
#include "device_connection.h"
#include "device_files.h"
#include "tool_output.h"

#include "config/device_config.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QFile>

#include <stdexcept>

namespace {

const QString PingCommand = QStringLiteral("ping");
const QString VariantCommand = QStringLiteral("get hardware variant");
// The same text as the version attribute of the settings document.
const QString VersionCommand = QStringLiteral("version");
const QString SettingsReadCommand = QStringLiteral("readcfg");
const QString UploadStartCommand = QStringLiteral("cfgupload begin");
const QString SettingsWriteCommand = QStringLiteral("writecfg");
const QString UploadEndCommand = QStringLiteral("cfg-end");

const QString PingFailureLogFormat = QStringLiteral("Ping on %1 failed, exit %2.");
const QString PingFailureFormat = QStringLiteral("No answer from %1 (exit %2)");
const QString VariantFailureFormat = QStringLiteral("The device on %1 reported no hardware variant (exit code %2)");
const QString VersionFailureLogFormat = QStringLiteral("Version query on %1 ended: %2");
const QString VersionFailureFormat = QStringLiteral("Cannot read version of %1 (%2).");
const QString NoVersionLineText = QStringLiteral("No version line came from: ");
const QString SettingsPreparationFailureText = QStringLiteral("Cannot prepare the files for reading the settings: ");
const QString SettingsReadFailureFormat = QStringLiteral("Reading the settings of %1 failed, code %2");
const QString UploadStartFailureFormat = QStringLiteral("Cannot start the settings upload to %1, code %2");
const QString SettingsWriteFailureFormat =
    QStringLiteral("Writing the settings to %1 failed, the device tool returned %2");
const QString UploadEndFailureFormat = QStringLiteral("Cannot end the settings upload on %1 (%2)");

// The variant stays at this value when no output line reported one, which is how getVariant_main
// tells that the answer is missing.
constexpr quint64 NoVariant = 0xFFFFFFFF;

// The two files of a settings read: the request, holding the group names, and the empty file that the device tool
// writes the settings into.
struct SettingsReadFiles
{
    QString request;
    QString settings;
};

// Makes both files; on a failure neither stays behind.
Utils::Result<SettingsReadFiles> prepareSettingsRead()
{
    // The request file is made first, so a failure of the second one leaves only the first to
    // delete.
    const Utils::Result<QString> request = DeviceFiles::CreateTemporaryFile();
    if (!request.Success())
        return Utils::Result<SettingsReadFiles>::Fail(request.Error());
    const Utils::Result<QString> settings = DeviceFiles::CreateTemporaryFile();
    if (!settings.Success()) {
        QFile::remove(request.Data());
        return Utils::Result<SettingsReadFiles>::Fail(settings.Error());
    }
    // The group names go one per line, joined with Utils::LineEnd; an empty group list leaves the
    // request file empty.
    const Utils::Result<> written =
        DeviceFiles::WriteText(request.Data(), DeviceConfig::GroupNames.join(Utils::LineEnd));
    if (!written.Success()) {
        QFile::remove(request.Data());
        QFile::remove(settings.Data());
        return Utils::Result<SettingsReadFiles>::Fail(written.Error());
    }
    return Utils::Result<SettingsReadFiles>::Ok({request.Data(), settings.Data()});
}

// A file that cannot be deleted after the run ends the read with an error rather than a failed result: it passes
// through the busy-port guard to the caller.
void throwRemoveFailure(const Utils::Result<> &removed)
{
    if (!removed.Success())
        throw std::runtime_error(removed.Error().toStdString());
}

} // namespace

QCoro::Task<Utils::Result<>> DeviceConnection::ping_main(QString port)
{
    // Only the exit code counts: zero is an answer, and any other code is logged and returned
    // together with the port.
    const int exitCode =
        co_await SendDiagCmd(port, PingCommand, QString(), ProcessHandler::COMStdOutHandler(), m_queryTimeout);
    if (exitCode == 0)
        co_return Utils::Result<>::Ok();
    m_logger->Print(PingFailureLogFormat.arg(port, QString::number(exitCode)));
    co_return Utils::Result<>::Fail(PingFailureFormat.arg(port, QString::number(exitCode)));
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::getVariant_main(QString port)
{
    quint64 variant = NoVariant;
    // The handler captures the local by reference; it stays valid because the coroutine frame
    // holding it lives until the awaited run has ended.
    const auto handler = [&variant](QProcess *sender, const QString &line, const QString &tag) {
        ProcessHandler::defaultStdoutHandler(sender, line, tag);
        // The runner hands over a null line when a stream closes; that line carries nothing to
        // parse.
        if (line.isNull())
            return;
        // Every line that says something about the variant sets it again: the last one wins.
        if (const std::optional<quint64> said = ToolOutput::VariantFromLine(line))
            variant = *said;
    };
    const int exitCode = co_await SendDiagCmd(port, VariantCommand, QString(), handler, m_queryTimeout);
    // The exit code does not decide here: a run that exits non-zero after printing a variant still
    // succeeds, and one that exits zero without printing one fails.
    if (variant == NoVariant) {
        const QString message = VariantFailureFormat.arg(port, QString::number(exitCode));
        m_logger->Print(message);
        co_return Utils::Result<quint64>::Fail(message);
    }
    co_return Utils::Result<quint64>::Ok(variant);
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::getVersion_main(QString port)
{
    std::optional<quint64> version;
    const QStringList arguments = {VersionCommand};
    const int exitCode = co_await KalvoDiag(port, arguments, QString(), versionLineHandler(version), m_queryTimeout);
    // Unlike the variant query, a non-zero exit fails even when a version line was printed, and a
    // zero exit without any marked line fails as well.
    if (exitCode != 0) {
        m_logger->Print(VersionFailureLogFormat.arg(port, QString::number(exitCode)));
        co_return Utils::Result<quint64>::Fail(VersionFailureFormat.arg(port, QString::number(exitCode)));
    }
    if (!version) {
        const QString message = NoVersionLineText + port + Utils::VersionSeparator;
        m_logger->Print(message);
        co_return Utils::Result<quint64>::Fail(message);
    }
    co_return Utils::Result<quint64>::Ok(*version);
}

// The handler keeps a reference to version, so the caller must keep it alive until the run has
// ended; getVersion_main and readBackVersion both keep it as a local of the coroutine that awaits
// the run.
DeviceConnection::ProcessHandler::COMStdOutHandler DeviceConnection::versionLineHandler(std::optional<quint64> &version)
{
    return [&version](QProcess *sender, const QString &line, const QString &tag) {
        ProcessHandler::defaultStdoutHandler(sender, line, tag);
        if (line.isNull())
            return;
        // A later marked line overwrites an earlier one.
        if (const std::optional<quint64> said = ToolOutput::VersionFromLine(line))
            version = said;
    };
}

QCoro::Task<Utils::Result<QString>> DeviceConnection::getConfig_main(QString port)
{
    const Utils::Result<SettingsReadFiles> files = prepareSettingsRead();
    if (!files.Success()) {
        const QString message = SettingsPreparationFailureText + files.Error();
        m_logger->Print(message);
        co_return Utils::Result<QString>::Fail(message);
    }
    const QString requestPath = files.Data().request;
    const QString settingsPath = files.Data().settings;

    // The tool gets the schema path, the request holding the group names to read, and the empty
    // file to fill, in that order.
    const QStringList arguments = {SettingsReadCommand, getSchemaPath(), requestPath, settingsPath};
    const int exitCode =
        co_await KalvoDiag(port, arguments, QString(), ProcessHandler::COMStdOutHandler(), m_queryTimeout);
    // A request file that cannot be deleted ends the read; the settings file must not stay behind then either.
    const Utils::Result<> requestRemoved = DeviceFiles::Remove(requestPath);
    if (!requestRemoved.Success()) {
        QFile::remove(settingsPath);
        throwRemoveFailure(requestRemoved);
    }
    if (exitCode != 0) {
        // After a failed run the settings file is deleted first; if that delete fails, an
        // exception takes the place of the failed result.
        throwRemoveFailure(DeviceFiles::Remove(settingsPath));
        const QString message = SettingsReadFailureFormat.arg(port, QString::number(exitCode));
        m_logger->Print(message);
        co_return Utils::Result<QString>::Fail(message);
    }
    // The caller takes over the filled settings file, including deleting it.
    co_return Utils::Result<QString>::Ok(settingsPath);
}

QCoro::Task<Utils::Result<>> DeviceConnection::uploadConfig_main(QString port, QString settingsPath)
{
    // Begin, write and end go in this order, and the first failing step returns at once, so the
    // later commands are not sent after it.
    int exitCode = co_await SendDiagCmd(port, UploadStartCommand);
    if (exitCode != 0) {
        const QString message = UploadStartFailureFormat.arg(port, QString::number(exitCode));
        m_logger->Print(message);
        co_return Utils::Result<>::Fail(message);
    }
    // The settings file is only passed to the tool here; it is not deleted and stays with the
    // caller.
    const QStringList writeArguments = {SettingsWriteCommand, getSchemaPath(), settingsPath};
    exitCode = co_await KalvoDiag(port, writeArguments);
    if (exitCode != 0) {
        const QString message = SettingsWriteFailureFormat.arg(port, QString::number(exitCode));
        m_logger->Print(message);
        co_return Utils::Result<>::Fail(message);
    }
    const QStringList endArguments = {UploadEndCommand};
    exitCode = co_await KalvoDiag(port, endArguments);
    if (exitCode != 0) {
        const QString message = UploadEndFailureFormat.arg(port, QString::number(exitCode));
        m_logger->Print(message);
        co_return Utils::Result<>::Fail(message);
    }
    co_return Utils::Result<>::Ok();
}
