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

} // namespace

QCoro::Task<> DeviceUpdater::UploadConfig(QString port, std::optional<ConfigUIState> state)
{
    const std::shared_ptr<Device> device = getDeviceByComPort(port);
    if (!device || !device->Config)
        co_return;
    const DeviceConfig backup = DeviceConfig::Copy(*device->Config);
    emit SetConfigControlsEnabled(port, false);
    emit SetUpdateControlsEnabled(port, false);
    const auto enableControls = [this, &port] {
        emit SetConfigControlsEnabled(port, true);
        emit SetUpdateControlsEnabled(port, true);
    };

    if (state) {
        bool applied = false;
        try {
            applied = device->Config->ReadFromUI(*state).Success();
        } catch (...) {
            // An error while applying the record is a refusal like any other.
        }
        if (!applied) {
            // The fields before the refused one were already taken; the device never got them.
            device->Config->FromConfig(backup);
            emitBarReset(port);
            emitStatus(port, StatusBarMessageEnum::UploadConfigFailed);
            enableControls();
            co_return;
        }
    }

    // Nobody waits for the command: an error that ends it is logged and shown here.
    bool written = false;
    std::exception_ptr error;
    try {
        const quint64 deviceVersion = device->Version;
        const quint64 offered = co_await apiConnection->GetFWVersion();
        bool updated = true;
        if (offered != Utils::InvalidVersion && deviceVersion < offered) {
            busy = true;
            const auto clearBusy = qScopeGuard([this] { busy = false; });
            updated = (co_await updateDevice_main(port)).Success();
        }
        if (updated) {
            const Utils::Result<> write = co_await uploadConfig_UploadConfig(device);
            // The write has logged it too, so it stands in the log twice.
            if (!write.Success())
                logger->Print(write.Error());
            written = write.Success();
        }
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
    enableControls();
    emit UpdateUSB();
}
