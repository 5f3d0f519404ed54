#include "usb_watch.h"

#include "watch_run.h"

#include <QFile>
#include <QMutexLocker>
#include <QTimer>

#include <utility>

UsbWatch::UsbWatch(const QString &program, const QStringList &arguments, QObject *parent) : QObject(parent)
{
    m_commandLine.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        m_commandLine.push_back(argument.toLocal8Bit());
    for (QByteArray &part : m_commandLine)
        m_argv.push_back(part.data());
    m_argv.push_back(nullptr);
}

UsbWatch::~UsbWatch()
{
    delete m_run;
}

void UsbWatch::Start()
{
    watchTimer = new QTimer(this);
    watchTimer->setInterval(500);
    connect(watchTimer, &QTimer::timeout, this, &UsbWatch::fsWatchTimerEvent);
    watchTimer->start();
    fsWatchTimerEvent();
}

bool UsbWatch::takeWatchOutput(const QString &output)
{
    const QMutexLocker locker(&m_watchOutputLock);
    if (lastWatchOutput && *lastWatchOutput == output)
        return false;
    lastWatchOutput = output;
    return true;
}

void UsbWatch::fsWatchTimerEvent()
{
    if (m_run) {
        m_run->CheckExit();
        return;
    }
    auto *run = new WatchRun(this);
    const auto started = run->Start(m_argv.data());
    if (!started.Success()) {
        delete run;
        dropRun(started.Error());
        return;
    }
    connect(run, &WatchRun::Ended, this, &UsbWatch::watchRunEnded);
    m_run = run;
}

void UsbWatch::watchRunEnded()
{
    // The run is still delivering its signal, so it goes later.
    WatchRun *run = std::exchange(m_run, nullptr);
    run->deleteLater();
    if (run->OutputTooLong()) {
        dropRun(QStringLiteral("its output is longer than %1 bytes").arg(WatchRun::OutputLimit));
        return;
    }
    m_lastDropReason.clear();
    const QString output = QString::fromUtf8(run->Output());
    if (takeWatchOutput(output))
        Q_EMIT OutputChanged(output);
    Q_EMIT RunEnded();
}

void UsbWatch::dropRun(const QString &reason)
{
    if (reason == m_lastDropReason)
        return;
    m_lastDropReason = reason;
    Q_EMIT RunDropped(reason);
}
