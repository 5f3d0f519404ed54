#include "device_updater.h"

#include "api/api_connection.h"
#include "connection/device_connection.h"
#include "text/messages.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QFile>
#include <QScopeGuard>

namespace {

using Common::Properties::messages;
using Status = DeviceUpdater::StatusBarMessageEnum;

const QString NoDeviceMessage = QStringLiteral("No device to check.");
const QString SecondDeviceMessage = QStringLiteral("Another device is already connected; this one was refused.");
const QString PingStartText = QStringLiteral("Pinging the device on ");
const QString PingFailedText = QStringLiteral("No answer to the ping on ");
const QString VariantStartText = QStringLiteral("Reading the hardware variant on ");
const QString VariantFailedText = QStringLiteral("Hardware variant query failed (port ");
// Closes the port's bracket and puts the tool's indented message on a line of its own.
const QString VariantFailedJoin = QStringLiteral("):") + Utils::LineEnd;
const QString VersionStartText = QStringLiteral("Reading the firmware version on ");
const QString VersionFailedText = QStringLiteral("Firmware version query failed on ");
const QString VersionReadText = QStringLiteral("Firmware version on ");
const QString ConfigStartText = QStringLiteral("Reading the settings on ");
const QString ConfigReadFailedText = QStringLiteral("Could not read the settings on ");
const QString ConfigParseFailedText = QStringLiteral("The settings document cannot be used:") + Utils::LineEnd;
const QString ConfigReadText = QStringLiteral("Settings read on ");

constexpr quint64 SupportedVariant = 0;

} // namespace

// A step under way: busy bar, its status, the connected picture, the settings controls hidden and disabled; the
// update controls shown (disabled) from the settings step on.
void DeviceUpdater::showCheckStep(const QString &port, StatusBarMessageEnum status, bool updateShown)
{
    emit SetProgressBarSpinning(port);
    emitStatus(port, status);
    emit SetPictureConnected(port);
    emitControls(port, updateShown, false, false, false);
}

// A failed step: empty bar, its status, the connected picture, the settings controls hidden and disabled; the update
// controls shown and enabled after a failed settings step.
void DeviceUpdater::showCheckFailed(const QString &port, StatusBarMessageEnum status, bool updateShown)
{
    emitBarReset(port);
    emitStatus(port, status);
    emit SetPictureConnected(port);
    emitControls(port, updateShown, updateShown, false, false);
}

QCoro::Task<> DeviceUpdater::checkDeviceConnection(std::shared_ptr<Device> device)
{
    const bool announced = device && m_announcedRefusals.contains(device->ComPort);
    // However the chain ends, also by an error, the pass that started it asks for a fresh port list; except after
    // refusing a second device again whose refusal was announced: that pass would only refuse it once more, at once,
    // one pass after the other for as long as it stays attached.
    auto markChecked = qScopeGuard([this] { rescanNeeded = true; });
    const Utils::Result<> result = co_await checkDeviceConnection_main(device);
    if (!result.Success())
        logger->Print(result.Error());
    if (announced && !getDeviceByComPort(device->ComPort))
        markChecked.dismiss();
}

QCoro::Task<Utils::Result<>> DeviceUpdater::checkDeviceConnection_main(std::shared_ptr<Device> device)
{
    if (!device)
        co_return Utils::Result<>::Fail(NoDeviceMessage);
    const QString port = device->ComPort;

    // The device being checked is already in the list, so a second one makes the count exceed one.
    if (devices.size() > 1 && !developmentMode) {
        emit RemoveDevice(port);
        removeDevice(device);
        // Announced once while the port stays attached: a box on every pass would keep the user from the menu.
        if (!m_announcedRefusals.contains(port)) {
            m_announcedRefusals.insert(port);
            emit MessageBoxMultipleDevices();
        }
        co_return Utils::Result<>::Fail(SecondDeviceMessage);
    }

    Utils::Result<> step = co_await checkDevice_Ping(device);
    if (!step.Success())
        co_return step;
    step = co_await checkDevice_GetVariant(device);
    if (!step.Success())
        co_return step;
    step = co_await checkDevice_GetVersion(device);
    if (!step.Success())
        co_return step;
    step = co_await checkDevice_GetConfig(device);
    if (!step.Success())
        co_return step;

    co_await apiConnection->CheckAPI();
    const quint64 offered = co_await apiConnection->GetFWVersion();
    if (device->Version < offered && offered != Utils::InvalidVersion)
        emit MessageBoxDeviceFoundNewUpdate(port, messages::DeviceConnect(), messages::DeviceFound());
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<>> DeviceUpdater::checkDevice_Ping(std::shared_ptr<Device> device)
{
    const QString port = device->ComPort;
    showCheckStep(port, Status::Pinging, false);
    logger->Print(PingStartText + port);

    const Utils::Result<> result = co_await deviceConnection->Ping(port);
    if (!result.Success()) {
        logger->Print(PingFailedText + port + DeviceConfig::LoadSeparator + result.Error());
        showCheckFailed(port, Status::PingFailed, false);
    }
    co_return result;
}

QCoro::Task<Utils::Result<>> DeviceUpdater::checkDevice_GetVariant(std::shared_ptr<Device> device)
{
    // Nothing is raised as the step starts: the page keeps the ping step's state.
    const QString port = device->ComPort;
    logger->Print(VariantStartText + port);

    const Utils::Result<quint64> variant = co_await deviceConnection->GetVariant(port);
    if (!variant.Success()) {
        const QString message = VariantFailedText + port + VariantFailedJoin + variant.TabbedError();
        logger->Print(message);
        // A query that found no variant, or was stopped at its time-out, must not leave the page connecting.
        showCheckFailed(port, Status::PingFailed, false);
        co_return Utils::Result<>::Fail(message);
    }
    if (variant.Data() == SupportedVariant)
        co_return Utils::Result<>::Ok();

    emitBarReset(port);
    emitStatus(port, Status::PingFailed);
    const QString message = messages::MessageBoxConnectedDeviceNotSupported();
    logger->Print(message);
    emit MessageBoxWrongDeviceVariant(message);
    co_return Utils::Result<>::Fail(message);
}

QCoro::Task<Utils::Result<>> DeviceUpdater::checkDevice_GetVersion(std::shared_ptr<Device> device)
{
    const QString port = device->ComPort;
    showCheckStep(port, Status::QueryVersion, false);

    const Utils::Result<quint64> version = co_await queryVersion(port);
    if (!version.Success()) {
        showCheckFailed(port, Status::QueryVersionFailed, false);
        co_return Utils::Result<>::Fail(version.Error());
    }

    // Stored as read, also when the line held no readable version: it then shows as the no-version text.
    device->Version = version.Data();
    emit SetPictureConnected(port);
    emitControls(port, false, false, false, false);
    emit SetDeviceVersion(port, Utils::VersionToString(device->Version));
    const quint64 offered = co_await apiConnection->GetFWVersion();
    emit SetAvailableVersion(port, Utils::VersionToString(offered));
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<>> DeviceUpdater::checkDevice_GetConfig(std::shared_ptr<Device> device)
{
    const QString port = device->ComPort;
    showCheckStep(port, Status::QueryConfig, true);

    const Utils::Result<DeviceConfig> read = co_await queryConfig(port);
    if (!read.Success()) {
        showCheckFailed(port, Status::QueryConfigFailed, true);
        co_return Utils::Result<>::Fail(read.Error());
    }

    device->Config = read.Data();
    emitBarFull(port);
    emitStatus(port, Status::Connected);
    emit SetPictureConnected(port);
    emitControls(port, true, true, true, true);
    emit UpdateConfigUI(port, device->Config->GetUIState());
    co_await ResetConfig(port);
    co_return Utils::Result<>::Ok();
}

QCoro::Task<Utils::Result<quint64>> DeviceUpdater::queryVersion(QString port)
{
    logger->Print(VersionStartText + port);
    const Utils::Result<quint64> version = co_await deviceConnection->GetVersion(port);
    if (version.Success())
        logger->Print(VersionReadText + port + DeviceConfig::LoadSeparator + Utils::VersionToString(version.Data()));
    else
        logger->Print(VersionFailedText + port + DeviceConfig::LoadSeparator + version.Error());
    co_return version;
}

QCoro::Task<Utils::Result<DeviceConfig>> DeviceUpdater::queryConfig(QString port)
{
    logger->Print(ConfigStartText + port);
    const Utils::Result<QString> read = co_await deviceConnection->GetConfig(port);
    if (!read.Success()) {
        logger->Print(ConfigReadFailedText + port);
        co_return Utils::Result<DeviceConfig>::Fail(read.Error());
    }

    Utils::Result<DeviceConfig> parsed = [&read] {
        // The device tool's copy of the settings never outlives the parse, whatever the parse does.
        const auto removeFile = qScopeGuard([&read] { QFile::remove(read.Data()); });
        return DeviceConfig::FromXML(read.Data());
    }();
    if (parsed.Success())
        logger->Print(ConfigReadText + port);
    else
        logger->Print(ConfigParseFailedText + parsed.TabbedError());
    co_return parsed;
}
