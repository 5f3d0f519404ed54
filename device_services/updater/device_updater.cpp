/*
 * Builds the updater around the shared logger, device connection and update-service connection,
 * registers the status-line arguments and settings state with Qt's meta-type system, and starts
 * the software check. The remaining members are small helpers that the workflows share: finding a
 * device by its port, the signal sequences for status, controls and progress bar, and the last
 * step of a command that an error ended.
 */
#include "device_updater.h"
#include "exception_text.h"

#include "api/api_connection.h"
#include "connection/device_connection.h"
#include "text/messages.h"
#include "utils/logger.h"
#include "utils/version.h"

Device::Device(const QString &port) : ComPort(port), Version(Utils::InvalidVersion) {}

DeviceUpdater::DeviceUpdater(QObject *parent)
    : QObject(parent), logger(Logger::GetLogger()), deviceConnection(DeviceConnection::GetConnection()),
      apiConnection(APIConnection::GetConnection())
{
    // Registration lets queued signal connections carry these types; without it such connections
    // cannot deliver them.
    qRegisterMetaType<DeviceUpdater::StatusBarMessageArgs>();
    qRegisterMetaType<ConfigUIState>();
    // Started last, once every connection member above is set.
    startSoftwareCheck();
}

// The program keeps its updater for good; an updater that goes earlier (tests) must not leave the check behind it.
DeviceUpdater::~DeviceUpdater()
{
    m_softwareCheck.waitForFinished();
}

// A linear scan returns the first device on the port, or a null pointer when none matches.
std::shared_ptr<Device> DeviceUpdater::getDeviceByComPort(const QString &port) const
{
    for (const std::shared_ptr<Device> &device : devices) {
        if (device->ComPort == port)
            return device;
    }
    return {};
}

QString DeviceUpdater::getStatusBarMessageComPort(const QString &port) const
{
    // Professional mode labels the line with the port itself; otherwise every page gets the same
    // device text.
    return professionalMode ? port : Common::Properties::messages::StatusBarDevice();
}

void DeviceUpdater::emitStatus(const QString &port, StatusBarMessageEnum status, const QString &detail)
{
    emit SetStatusBarMessage(port, status, StatusBarMessageArgs{getStatusBarMessageComPort(port), detail});
}

void DeviceUpdater::emitControls(const QString &port, bool updateVisible, bool updateEnabled, bool configVisible,
                                 bool configEnabled)
{
    emit SetUpdateControlsVisible(port, updateVisible);
    emit SetUpdateControlsEnabled(port, updateEnabled);
    emit SetConfigControlsVisible(port, configVisible);
    emit SetConfigControlsEnabled(port, configEnabled);
}

void DeviceUpdater::emitControlsEnabled(const QString &port, bool enabled)
{
    emit SetConfigControlsEnabled(port, enabled);
    emit SetUpdateControlsEnabled(port, enabled);
}

void DeviceUpdater::emitBarReset(const QString &port)
{
    // The bar is switched to determinate mode first, then set to 0.
    emit SetProgressBarContinious(port);
    emit SetProgressBarValue(port, 0);
}

void DeviceUpdater::emitBarFull(const QString &port)
{
    emit SetProgressBarContinious(port);
    // The maximum is set to 100 before the value, so that a value of 100 shows as full.
    emit SetProgressBarMaxValue(port, 100);
    emit SetProgressBarValue(port, 100);
}

QString DeviceUpdater::showCommandError(const QString &port, const QString &text, const std::exception_ptr &error,
                                        StatusBarMessageEnum status, const QString &detail)
{
    // The exception text is appended directly, so the caller's text carries its own separator, as
    // in "...error: ".
    const QString message = text + Updater::ExceptionText(error);
    logger->Print(message);
    emitBarReset(port);
    emitStatus(port, status, detail);
    return message;
}

void DeviceUpdater::removeDevice(const std::shared_ptr<Device> &device)
{
    // Compares pointers, not contents, and removes every copy of this one; a workflow that still
    // holds the pointer keeps the Device alive.
    std::erase(devices, device);
}
