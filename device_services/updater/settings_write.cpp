#include "device_updater.h"
#include "exception_text.h"

#include "connection/device_connection.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"

#include <QTemporaryFile>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using Status = DeviceUpdater::StatusBarMessageEnum;

// Each begins the failure message of its step and is followed directly by the reason.
const QString PrepareFailedText = QStringLiteral("Could not prepare the settings file: ");
const QString UploadFailedText = QStringLiteral("Settings upload failed: ");
const QString FileTemplate = QStringLiteral("/orba-settings-XXXXXX.xml");
const QString NoDeviceText = QStringLiteral("the device is not known");
const QString NoSettingsText = QStringLiteral("no settings are known for the device");

// A new, empty, uniquely named file in the run's temporary folder holding the settings; removed when dropped.
std::unique_ptr<QTemporaryFile> writeSettingsFile(const Device &device)
{
    if (!device.Config)
        throw std::logic_error(NoSettingsText.toStdString());
    const Utils::Result<QString> folder = TemporaryFolder::RunFolder();
    if (!folder.Success())
        throw std::runtime_error(folder.Error().toStdString());
    auto file = std::make_unique<QTemporaryFile>(folder.Data() + FileTemplate);
    if (!file->open())
        throw std::runtime_error(
            QStringLiteral("Cannot create a file in %1: %2").arg(folder.Data(), file->errorString()).toStdString());
    // Closed but kept: the settings model writes the file by its path.
    file->close();
    device.Config->SaveXML(file->fileName());
    return file;
}

} // namespace

QCoro::Task<Utils::Result<>> DeviceUpdater::uploadConfig_UploadConfig(std::shared_ptr<Device> device)
{
    if (!device) {
        const QString message = PrepareFailedText + NoDeviceText;
        logger->Print(message);
        co_return Utils::Result<>::Fail(message);
    }
    const QString port = device->ComPort;

    std::unique_ptr<QTemporaryFile> file;
    try {
        file = writeSettingsFile(*device);
    } catch (...) {
        // A file made before the failure was removed with its owner on the way out of writeSettingsFile.
        const QString message = PrepareFailedText + Updater::ExceptionText(std::current_exception());
        logger->Print(message);
        emitBarReset(port);
        emitStatus(port, Status::UploadConfigFailed);
        co_return Utils::Result<>::Fail(message);
    }

    emit SetProgressBarSpinning(port);
    emitStatus(port, Status::UploadConfig);

    // From here on the headset may take the settings even when the write then fails.
    device->Unconfirmed = true;
    std::exception_ptr error;
    Utils::Result<> upload = Utils::Result<>::Ok();
    try {
        upload = co_await deviceConnection->UploadConfig(port, file->fileName());
    } catch (...) {
        error = std::current_exception();
    }
    file.reset();
    if (error)
        upload = Utils::Result<>::Fail(Updater::ExceptionText(error));

    if (!upload.Success()) {
        const QString message = UploadFailedText + upload.Error();
        logger->Print(message);
        emitBarReset(port);
        emitStatus(port, Status::UploadConfigFailed);
        co_return Utils::Result<>::Fail(message);
    }

    device->Unconfirmed = false;
    co_await ResetConfig(port);
    emitBarFull(port);
    emitStatus(port, Status::UploadConfigComplete);
    co_return Utils::Result<>::Ok();
}

QCoro::Task<> DeviceUpdater::ResetConfig(QString port)
{
    const std::shared_ptr<Device> device = getDeviceByComPort(port);
    if (device && device->Config)
        emit UpdateConfigUI(port, device->Config->GetUIState());
    co_return;
}
