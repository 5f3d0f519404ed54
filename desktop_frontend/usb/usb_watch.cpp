#include "usb_watch.h"

#include "watch_run.h"

#include <QFile>
#include <QMutexLocker>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr int InPlaceWaitMs = 100;

} // namespace

UsbWatch::UsbWatch(const QString &program, const QStringList &arguments, QObject *parent) : QObject(parent)
{
    m_commandLine.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        m_commandLine.push_back(argument.toLocal8Bit());
    for (QByteArray &part : m_commandLine)
        m_argv.push_back(part.data());
    m_argv.push_back(nullptr);
}

UsbWatch::~UsbWatch() = default;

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
    auto run = std::make_unique<WatchRun>();
    const auto started = run->Start(m_argv.data());
    if (!started.Success()) {
        dropRun(started.Error());
        return;
    }
    connect(run.get(), &WatchRun::Ended, this, &UsbWatch::watchRunEnded);
    m_run = std::move(run);
    // A watch run takes a few milliseconds, so most end within this wait and cost no rounds of the event loop; one
    // that takes longer is followed by it. The thread's events wait meanwhile, at most this long.
    m_run->Follow(InPlaceWaitMs);
}

void UsbWatch::watchRunEnded()
{
    // The run goes at the end of this, inside its own Ended, which Qt allows: it touches nothing after raising it.
    const std::unique_ptr<WatchRun> run = std::move(m_run);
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
