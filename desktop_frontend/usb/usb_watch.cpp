#include "usb_watch.h"

#include "usb_discovery.h"

#include <QProcess>
#include <QTimer>

UsbWatch::UsbWatch(UsbDiscovery *discovery, const QString &program, const QStringList &arguments)
    : m_discovery(discovery), m_program(program), m_arguments(arguments)
{
}

UsbWatch::~UsbWatch()
{
    if (m_run) {
        m_run->disconnect(this);
        m_run->kill();
        m_run->waitForFinished();
    }
}

void UsbWatch::Start()
{
    watchTimer = new QTimer(this);
    watchTimer->setInterval(500);
    connect(watchTimer, &QTimer::timeout, this, &UsbWatch::fsWatchTimerEvent);
    watchTimer->start();
    fsWatchTimerEvent();
}

void UsbWatch::fsWatchTimerEvent()
{
    if (m_run)
        return;
    m_run = new QProcess(this);
    m_run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_run->setInputChannelMode(QProcess::ForwardedInputChannel);
    connect(m_run, &QProcess::finished, this, &UsbWatch::watchRunEnded);
    // A run that cannot be started is dropped; the next tick tries again.
    connect(m_run, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_run->deleteLater();
            m_run = nullptr;
        }
    });
    m_run->start(m_program, m_arguments, QIODevice::ReadOnly);
}

void UsbWatch::watchRunEnded()
{
    const QString output = QString::fromUtf8(m_run->readAllStandardOutput());
    m_run->deleteLater();
    m_run = nullptr;
    if (m_discovery->takeWatchOutput(output))
        m_discovery->handOverReading();
    QMetaObject::invokeMethod(m_discovery, &UsbDiscovery::WatchRunEnded, Qt::QueuedConnection);
}
