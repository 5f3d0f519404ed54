// Installing an update package on one device: from a file the user picked, or after a search and download.
#include "device_updater.h"

#include "connection/device_connection.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QDir>
#include <QScopeGuard>

#include <exception>
#include <optional>

namespace {

// Each of the three "Text" prefixes below (not DeviceGoneText) begins a failure message and is
// followed directly by its reason; DeviceGoneText comes after the port name.
const QString ExtractFailedText = QStringLiteral("Extraction failed: ");
const QString InstallFailedText = QStringLiteral("Update failed: ");
const QString DeviceGoneText = QStringLiteral(" is no longer in the device list.");
const QString UpdateErrorText = QStringLiteral("The update ended with an error: ");

} // namespace

// The work runs inside updateCommand, which blocks USB passes, disables the port's controls, turns
// a thrown error into a failed result and rereads an unconfirmed device before handing back the
// result.
QCoro::Task<Utils::Result<>> DeviceUpdater::UpdateFromLocal(QString port, QString packagePath)
{
    // Named, not a temporary inside the co_await: g++ 12 miscompiles a closure made there (heap corruption).
    std::function<QCoro::Task<Utils::Result<>>()> work = [this, port, packagePath] {
        return updateFromLocal_main(port, packagePath);
    };
    co_return co_await updateCommand(port, std::move(work));
}

QCoro::Task<> DeviceUpdater::UpdateDevice(QString port)
{
    std::function<QCoro::Task<Utils::Result<>>()> work = [this, port] { return updateDevice_main(port); };
    // Its steps have logged and shown a failure.
    co_await updateCommand(port, std::move(work));
}

// The device is looked up once, before the work runs, and that same pointer goes to
// rereadIfUnconfirmed whatever the work changed.
QCoro::Task<Utils::Result<>> DeviceUpdater::updateCommand(QString port,
                                                          std::function<QCoro::Task<Utils::Result<>>()> work)
{
    beginUpdateCommand(port);
    const std::shared_ptr<Device> device = getDeviceByComPort(port);
    // Empty until the work returns or the error branch fills it, so the dereference at the end
    // always has a value.
    std::optional<Utils::Result<>> result;
    std::exception_ptr error;
    // The exception is only captured here, so the reread and endUpdateCommand below run after
    // success, failure and exception alike.
    try {
        result = co_await work();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The update's version is not known here.
        const QString message =
            showCommandError(port, UpdateErrorText, error, StatusBarMessageEnum::InstallUpdateFailed,
                             Utils::VersionToString(Utils::InvalidVersion));
        result = Utils::Result<>::Fail(message);
    }
    // A device left Unconfirmed by an interrupted firmware or settings write is reread before its
    // controls come back.
    co_await rereadIfUnconfirmed(device);
    endUpdateCommand(port);
    co_return *result;
}

void DeviceUpdater::beginUpdateCommand(const QString &port)
{
    // While busy is set, OnUsbEvent returns at once, so no USB pass adds or removes devices during
    // the command.
    busy = true;
    emitControlsEnabled(port, false);
}

void DeviceUpdater::endUpdateCommand(const QString &port)
{
    busy = false;
    emitControlsEnabled(port, true);
    // Asks for a USB pass, so ports attached or detached while the command ran are picked up.
    emit UpdateUSB();
}

QCoro::Task<Utils::Result<>> DeviceUpdater::updateDevice_main(QString port)
{
    // A failed search has already logged and shown its own status; only its message is passed on.
    const Utils::Result<QString> search = co_await searchForNewUpdate_main(port);
    if (!search.Success())
        co_return Utils::Result<>::Fail(search.Error());
    co_return co_await updateFromLocal_main(port, search.Data());
}

QCoro::Task<Utils::Result<>> DeviceUpdater::updateFromLocal_main(QString port, QString packagePath)
{
    emit SetProgressBarSpinning(port);
    emitStatus(port, StatusBarMessageEnum::ExtractUpdate);
    const Utils::Result<UpdateInfo> extracted = co_await update_Extract(packagePath);
    if (!extracted.Success()) {
        const QString message = ExtractFailedText + extracted.Error();
        logger->Print(message);
        emitBarReset(port);
        emitStatus(port, StatusBarMessageEnum::ExtractUpdateFailed);
        co_return Utils::Result<>::Fail(message);
    }
    const UpdateInfo info = extracted.Data();
    emitBarReset(port);
    emitStatus(port, StatusBarMessageEnum::InstallUpdate, Utils::VersionToString(info.Version));

    // Null when the port left the device list during extraction, which ends the installation as
    // failed.
    const std::shared_ptr<Device> device = getDeviceByComPort(port);
    std::optional<Utils::Result<>> installed;
    {
        // The unpacked package goes however the installation ends; the package file itself stays.
        const auto removeRoot = qScopeGuard([&info] { QDir(info.TempFolder).removeRecursively(); });
        if (device)
            installed = co_await update_UploadUpdate(device, info);
        else
            installed = installFailed(port, info, port + DeviceGoneText);
    }
    if (!installed->Success()) {
        const QString message = InstallFailedText + installed->Error();
        logger->Print(message);
        emitBarReset(port);
        co_return Utils::Result<>::Fail(message);
    }

    emitBarFull(port);
    emitStatus(port, StatusBarMessageEnum::InstallUpdateComplete, Utils::VersionToString(info.Version));
    // The device is non-null here: without it, installed holds installFailed's result and the
    // method has returned above. With settings known they are written back; otherwise
    // checkDevice_GetConfig reads them from the device.
    if (device->Config) {
        // The device keeps the settings it had: a failed write shows its own status and does not undo the update.
        co_await uploadConfig_UploadConfig(device);
        co_return Utils::Result<>::Ok();
    }
    co_return co_await checkDevice_GetConfig(device);
}

QCoro::Task<Utils::Result<>> DeviceUpdater::update_UploadUpdate(std::shared_ptr<Device> device, UpdateInfo info)
{
    const QString port = device->ComPort;
    qint32 steps = 0;
    emit SetProgressBarContinious(port);
    // One step per voice prompt plus the link's fixed steps; for example, 12 prompts and 3 steps
    // give a maximum of 15, each progress event for this port adding one.
    emit SetProgressBarMaxValue(port, info.getNumPrompts() + DeviceConnection::UpdateStepCount);
    emit SetProgressBarValue(port, 0);

    std::optional<Utils::Result<quint64>> installed;
    {
        // Capturing steps by reference holds because the guard disconnects the handler before the
        // block, and steps' use, ends; events for other ports are ignored.
        const QMetaObject::Connection progress = connect(deviceConnection, &DeviceConnection::UploadProgressOnPort,
                                                         this, [this, device, &steps](const QString &on) {
                                                             if (on == device->ComPort)
                                                                 emit SetProgressBarValue(device->ComPort, ++steps);
                                                         });
        const auto unsubscribe = qScopeGuard([&progress] { disconnect(progress); });
        // From here on the headset may run other firmware, whatever the installation reports.
        device->Unconfirmed = true;
        installed = co_await deviceConnection->UploadUpdate(port, device->Version, info.FirmwareFolder, info.Version);
    }
    // Unconfirmed stays set on failure, so updateCommand rereads the device afterwards.
    if (!installed->Success())
        co_return installFailed(port, info, installed->Error());
    // The version the installation reports replaces the stored one, and only now is the device
    // confirmed again.
    device->Version = installed->Data();
    device->Unconfirmed = false;
    emit SetDeviceVersion(port, Utils::VersionToString(device->Version));
    co_return Utils::Result<>::Ok();
}

// Returns the bare message; callers add their own prefix when they pass it on.
Utils::Result<> DeviceUpdater::installFailed(const QString &port, const UpdateInfo &info, const QString &message)
{
    logger->Print(message);
    emitBarReset(port);
    emitStatus(port, StatusBarMessageEnum::InstallUpdateFailed, Utils::VersionToString(info.Version));
    return Utils::Result<>::Fail(message);
}
