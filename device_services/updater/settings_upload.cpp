// Writing the settings that the user edited on a device page, with newer firmware installed first.
#include "device_updater.h"

#include "api/api_connection.h"
#include "exception_text.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <exception>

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

    const quint64 deviceVersion = device->Version;
    const quint64 offered = co_await apiConnection->GetFWVersion();
    if (offered != Utils::InvalidVersion && deviceVersion < offered) {
        busy = true;
        bool updated = false;
        try {
            updated = (co_await updateDevice_main(port)).Success();
        } catch (...) {
            // The update's own steps report only what they return; an error that ends one would leave no trace.
            logger->Print(Updater::ExceptionText(std::current_exception()));
        }
        busy = false;
        if (!updated) {
            // The settings were not written, so the device still holds those of the copy.
            device->Config->FromConfig(backup);
            enableControls();
            emit UpdateUSB();
            co_return;
        }
    }

    std::optional<Utils::Result<>> written;
    try {
        written = co_await uploadConfig_UploadConfig(device);
    } catch (...) {
        written = Utils::Result<>::Fail(Updater::ExceptionText(std::current_exception()));
    }
    if (!written->Success()) {
        logger->Print(written->Error());
        device->Config->FromConfig(backup);
    }
    enableControls();
    emit UpdateUSB();
}
