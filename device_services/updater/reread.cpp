// Reading a headset again after a failed command, so that its page shows what the headset holds.
#include "device_updater.h"

#include "utils/logger.h"
#include "utils/version.h"

#include <exception>

namespace {

using Status = DeviceUpdater::StatusBarMessageEnum;

const QString RereadText = QStringLiteral("Reading again what the device holds on ");
const QString RereadErrorText = QStringLiteral("Reading the device again ended with an error: ");

} // namespace

QCoro::Task<> DeviceUpdater::rereadIfUnconfirmed(std::shared_ptr<Device> device)
{
    if (!device || !device->Unconfirmed)
        co_return;
    const QString port = device->ComPort;
    logger->Print(RereadText + port);
    emit SetProgressBarSpinning(port);

    // The status shown when the read fails: that of the query under way.
    Status failed = Status::QueryVersionFailed;
    std::exception_ptr error;
    try {
        const Utils::Result<quint64> version = co_await queryVersion(port);
        if (version.Success()) {
            // What the headset reports, also when its settings cannot be read afterwards.
            device->Version = version.Data();
            emit SetDeviceVersion(port, Utils::VersionToString(device->Version));
            failed = Status::QueryConfigFailed;
            const Utils::Result<DeviceConfig> settings = co_await queryConfig(port);
            if (settings.Success()) {
                const bool settingsWereKnown = device->Config.has_value();
                device->Config = settings.Data();
                device->Unconfirmed = false;
                if (!settingsWereKnown)
                    emit SetConfigControlsVisible(port, true);
                emit UpdateConfigUI(port, device->Config->GetUIState());
                // The command's failure status stays; only what the page shows of the headset changed.
                emitBarReset(port);
                co_return;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The page keeps the settings held before the command.
    if (error) {
        showCommandError(port, RereadErrorText, error, failed);
    } else {
        emitBarReset(port);
        emitStatus(port, failed);
    }
}
