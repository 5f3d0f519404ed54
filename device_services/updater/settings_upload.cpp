// Writing the settings that the user edited on a device page, with newer firmware installed first.
#include "device_updater.h"

#include "api/api_connection.h"
#include "exception_text.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QScopeGuard>

#include <exception>

namespace {

const QString UploadErrorText = QStringLiteral("The settings upload ended with an error: ");

// Whether the settings took every value of the record, with the reason when not; an error while applying it is a
// refusal like any other.
Utils::Result<> applyRecord(DeviceConfig &config, const ConfigUIState &state)
{
    try {
        return config.ReadFromUI(state);
    } catch (...) {
        return Utils::Result<>::Fail(Updater::ExceptionText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<> DeviceUpdater::UploadConfig(QString port, std::optional<ConfigUIState> state)
{
    const std::shared_ptr<Device> device = getDeviceByComPort(port);
    if (!device || !device->Config)
        co_return;
    const DeviceConfig backup = DeviceConfig::Copy(*device->Config);
    emitControlsEnabled(port, false);

    const Utils::Result<> applied = state ? applyRecord(*device->Config, *state) : Utils::Result<>::Ok();
    if (!applied.Success()) {
        logger->Print(applied.Error());
        // The fields before the refused one were already taken; the device never got them.
        device->Config->FromConfig(backup);
        emitBarReset(port);
        emitStatus(port, StatusBarMessageEnum::UploadConfigFailed);
        emitControlsEnabled(port, true);
        co_return;
    }

    // Nobody waits for the command: an error that ends it is logged and shown here.
    bool written = false;
    std::exception_ptr error;
    try {
        written = co_await uploadConfigAfterUpdate(device);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        showCommandError(port, UploadErrorText, error, StatusBarMessageEnum::UploadConfigFailed);
    if (!written) {
        // The headset holds what it held before the request, unless reading it again tells otherwise.
        device->Config->FromConfig(backup);
        co_await rereadIfUnconfirmed(device);
    }
    emitControlsEnabled(port, true);
    emit UpdateUSB();
}

QCoro::Task<bool> DeviceUpdater::uploadConfigAfterUpdate(std::shared_ptr<Device> device)
{
    const QString port = device->ComPort;
    const quint64 deviceVersion = device->Version;
    const quint64 offered = co_await apiConnection->GetFWVersion();
    if (offered != Utils::InvalidVersion && deviceVersion < offered) {
        busy = true;
        const auto clearBusy = qScopeGuard([this] { busy = false; });
        if (!(co_await updateDevice_main(port)).Success())
            co_return false;
    }
    const Utils::Result<> write = co_await uploadConfig_UploadConfig(device);
    // The write has logged it too, so it stands in the log twice.
    if (!write.Success())
        logger->Print(write.Error());
    co_return write.Success();
}
