#pragma once

#include "utils/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <QCoro/QCoroTask>

#include <atomic>
#include <vector>

class QProcess;
class UsbWatch;

// Finds the attached headsets. A cheap watch command runs every 500 ms on a worker thread (UsbWatch); whenever its
// output differs from the one compared before (always after the first run), the USB device list is read on the UI
// thread: the listing command's property list is searched for serial ports of an accepted product, each port is
// printed for the console, and the ports are handed on through PortsFound.
//
// Made, used and destroyed on the UI thread. The window connects ConsolePrint to its console, PortsFound to
// DeviceUpdater::OnUsbEvent and the updater's UpdateUSB to getUSBDevices, then calls StartWatch.
class UsbDiscovery : public QObject
{
    Q_OBJECT

public:
    // The two commands: file names and arguments, started without a shell.
    struct Commands
    {
        QString WatchProgram;
        QStringList WatchArguments;
        QString ListingProgram;
        QStringList ListingArguments;

        // The project's own commands, in the program's folder.
        static Commands BesideProgram();
    };

    // Logged at the start of every reading of the USB device list.
    static const QString PassLogLine;
    // Put before each port printed to the console.
    static const QString ConsolePrefix;

    explicit UsbDiscovery(QObject *parent = nullptr);
    explicit UsbDiscovery(Commands commands, QObject *parent = nullptr);
    // Stops the watch thread and the listings of readings under way; those readings end without handing anything on.
    ~UsbDiscovery() override;

    // Starts the watch on its own thread, whose timer ticks at once and then every 500 ms. Called once.
    void StartWatch();

    // Starts one reading of the USB device list and returns at its first wait; nothing waits for its end.
    void getUSBDevices();

    // One reading of the USB device list; true when the ports were handed on, false when the reading ended early.
    QCoro::Task<bool> ReadUSBDevices();

    // The ports of the accepted products in a listing (RegistrySearch::FindPorts), trimmed; each is printed first,
    // prefixed and as listed, through ConsolePrint.
    Utils::Result<QStringList> PortsFromListing(const QByteArray &listing);

Q_SIGNALS:
    // A text for the console only, line end included.
    void ConsolePrint(const QString &text);
    // The ports attached now, in listing order, possibly none; duplicates stay.
    void PortsFound(const QStringList &ports);
    // Raised on the UI thread after each watch run's output was compared (and a reading it caused was started).
    void WatchRunEnded();

private:
    const Commands m_commands;
    QThread m_watchThread;
    UsbWatch *m_watch = nullptr;
    std::atomic_bool m_stopping = false;
    // The listing processes of the readings under way, UI thread only.
    std::vector<QProcess *> m_listings;
};
