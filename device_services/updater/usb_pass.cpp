#include "device_updater.h"
#include "exception_text.h"
#include "port_changes.h"

#include "api/api_connection.h"
#include "connection/device_connection.h"
#include "utils/logger.h"

#include <QScopeGuard>

#include <exception>
#include <vector>

namespace {

const QString PassStartText = QStringLiteral("USB pass started.");
const QString PortRemovedText = QStringLiteral(" was detached.");
const QString PortAddedText = QStringLiteral(" was attached.");
const QString PassEndText = QStringLiteral("USB pass finished.");
const QString PassErrorText = QStringLiteral("USB pass: an operation ended with an error: ");

} // namespace

QCoro::Task<> DeviceUpdater::OnUsbEvent(QStringList ports)
{
    if (usbEventRunning || busy)
        co_return;
    usbEventRunning = true;
    // Later passes must never be dropped for good, whatever ends this one.
    auto clearRunning = qScopeGuard([this] { usbEventRunning = false; });
    rescanNeeded = false;
    logger->Print(PassStartText);

    // Both lists are worked out before the device list changes.
    const Updater::PortChanges changes = Updater::ComparePorts(knownPorts(), ports);
    // A refused port that has gone gets its refusal announced again when it comes back.
    m_announcedRefusals.removeIf([&ports](const QString &port) { return !ports.contains(port); });
    for (const QString &port : changes.Vanished) {
        // A port that the device link still works on keeps its device until a later pass finds it free.
        if (deviceConnection->IsBusy(port))
            continue;
        const std::shared_ptr<Device> device = getDeviceByComPort(port);
        emit RemoveDevice(port);
        removeDevice(device);
        logger->Print(port + PortRemovedText);
    }

    std::vector<QCoro::Task<>> operations;
    operations.push_back(apiConnection->CheckAPI());
    for (const QString &port : changes.New)
        operations.push_back(addNewDevice(port));
    co_await awaitPassOperations(std::move(operations));

    logger->Print(PassEndText);
    // Cleared before the event: a receiver may start the next pass right away.
    usbEventRunning = false;
    clearRunning.dismiss();
    if (rescanNeeded)
        emit UpdateUSB();
}

QStringList DeviceUpdater::knownPorts() const
{
    QStringList ports;
    for (const std::shared_ptr<Device> &device : devices)
        ports << device->ComPort;
    return ports;
}

QCoro::Task<> DeviceUpdater::addNewDevice(const QString &port)
{
    logger->Print(port + PortAddedText);
    auto device = std::make_shared<Device>(port);
    devices.push_back(device);
    emit AddDevice(port);
    // Tasks start at once and run up to their first wait, so this chain has passed its refusal test before the
    // next port's device joins the list.
    return checkDeviceConnection(device);
}

QCoro::Task<> DeviceUpdater::awaitPassOperations(std::vector<QCoro::Task<>> operations)
{
    // Every operation is waited for, even after one failed, so no check outlives its pass.
    for (QCoro::Task<> &operation : operations) {
        std::exception_ptr error;
        try {
            co_await operation;
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            logger->Print(PassErrorText + Updater::ExceptionText(error));
    }
}
