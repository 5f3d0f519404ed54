#include "usb_discovery.h"

#include "process_end.h"
#include "registry_search.h"
#include "usb_listing_format.h"
#include "usb_watch.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

const QString UsbDiscovery::PassLogLine = QStringLiteral("Reading the USB device list");
const QString UsbDiscovery::ConsolePrefix = QStringLiteral("USB port: ");

UsbDiscovery::Commands UsbDiscovery::Commands::BesideProgram()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    return {folder.filePath(QString::fromLatin1(UsbListing::WatchProgram)),
            {},
            folder.filePath(QString::fromLatin1(UsbListing::ListingProgram)),
            {}};
}

UsbDiscovery::UsbDiscovery(QObject *parent) : UsbDiscovery(Commands::BesideProgram(), parent) {}

UsbDiscovery::UsbDiscovery(Commands commands, QObject *parent) : QObject(parent), m_commands(std::move(commands))
{
    m_watchThread.setObjectName(QStringLiteral("UsbWatch"));
}

UsbDiscovery::~UsbDiscovery()
{
    m_stopping = true;
    m_watchThread.quit();
    // The watch may be waiting for this thread in a hand-over; delivering it (it starts nothing now) lets the
    // worker end.
    while (!m_watchThread.wait(10))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Readings still waiting for their listing are ended here, so none is left suspended: the listing is stopped
    // and the reading's resumption delivered; it hands nothing on and takes itself off the list.
    while (!m_listings.empty()) {
        QProcess *listing = m_listings.back();
        listing->kill();
        listing->waitForFinished();
        QCoreApplication::sendPostedEvents(listing, QEvent::MetaCall);
    }
}

void UsbDiscovery::StartWatch()
{
    if (m_watch)
        return;
    m_watch = new UsbWatch(m_commands.WatchProgram, m_commands.WatchArguments);
    m_watch->moveToThread(&m_watchThread);
    // The watch waits until the reading has started, as it waits until a dropped run is logged.
    connect(
        m_watch, &UsbWatch::OutputChanged, this,
        [this] {
            if (!m_stopping)
                getUSBDevices();
        },
        Qt::BlockingQueuedConnection);
    connect(
        m_watch, &UsbWatch::RunDropped, this,
        [](const QString &reason) {
            Logger::GetLogger()->Print(QStringLiteral("USB watch run dropped: %1").arg(reason), true);
        },
        Qt::BlockingQueuedConnection);
    connect(m_watch, &UsbWatch::RunEnded, this, &UsbDiscovery::WatchRunEnded, Qt::QueuedConnection);
    connect(&m_watchThread, &QThread::started, m_watch, &UsbWatch::Start);
    connect(&m_watchThread, &QThread::finished, m_watch, &QObject::deleteLater);
    m_watchThread.start();
}

void UsbDiscovery::getUSBDevices()
{
    ReadUSBDevices();
}

QCoro::Task<bool> UsbDiscovery::ReadUSBDevices()
{
    Logger *logger = Logger::GetLogger();
    logger->Print(PassLogLine, true);
    QProcess listing;
    listing.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listing.setInputChannelMode(QProcess::ForwardedInputChannel);
    listing.start(m_commands.ListingProgram, m_commands.ListingArguments, QIODevice::ReadOnly);
    // The listing's output collects while it runs; the UI thread is free meanwhile.
    m_listings.push_back(&listing);
    co_await ProcessEnd(listing);
    std::erase(m_listings, &listing);
    if (m_stopping)
        co_return false;
    if (listing.error() == QProcess::FailedToStart) {
        logger->Print(QStringLiteral("USB device list not read: %1").arg(listing.errorString()), true);
        co_return false;
    }
    const auto ports = PortsFromListing(listing.readAllStandardOutput());
    if (!ports.Success()) {
        logger->Print(QStringLiteral("USB device list not read: %1").arg(ports.Error()), true);
        co_return false;
    }
    Q_EMIT PortsFound(ports.Data());
    co_return true;
}

Utils::Result<QStringList> UsbDiscovery::PortsFromListing(const QByteArray &listing)
{
    const auto listed = RegistrySearch::FindPorts(listing);
    if (!listed.Success())
        return listed;
    QStringList ports;
    for (const QString &port : listed.Data()) {
        Q_EMIT ConsolePrint(ConsolePrefix + port + Utils::LineEnd);
        ports.append(port.trimmed());
    }
    return Utils::Result<QStringList>::Ok(ports);
}
