#pragma once

#include "utils/result.h"

#include <QByteArray>
#include <QObject>

#include <sys/types.h>

class QSocketNotifier;

// One run of the watch command. Started with posix_spawn, so the (large) calling process is not forked: standard
// output goes into a pipe that is read as it fills, standard error goes to /dev/null, standard input is inherited.
// A short run is followed in place: the thread waits a bounded time for the end of the output. A longer one is
// followed by the thread's event loop, through a socket notifier. At the end of the output the process has mostly
// exited and is reaped with waitpid, else its exit is awaited through a pidfd. Nothing waits without bound, so a
// command that hangs never holds the thread. Lives on the thread that starts it.
class WatchRun : public QObject
{
    Q_OBJECT

public:
    // An output beyond this many bytes is no watch output: the run is stopped and its output not kept.
    static constexpr qsizetype OutputLimit = 1024 * 1024;

    explicit WatchRun(QObject *parent = nullptr);
    // A process still running is killed and reaped.
    ~WatchRun() override;
    WatchRun(const WatchRun &) = delete;
    WatchRun &operator=(const WatchRun &) = delete;

    // Starts argv[0] (looked up on PATH when it holds no slash) with the null-terminated argv and the current
    // environment, without a shell. Fails, with the reason, when the process cannot be started. Called once.
    Utils::Result<> Start(char *const argv[]);
    // After a successful start: waits up to inPlaceMs for the run to end, then leaves the rest to the event loop.
    // Ended may come within this call.
    void Follow(int inPlaceMs);

    // Ends the run when the process has exited. The caller's ticks call it, so an exit is noticed also while a
    // process left behind holds the pipe, and where the system gives no pidfd.
    void CheckExit();

    // The output read so far; the whole output once the run has ended. Empty when it grew beyond OutputLimit.
    const QByteArray &Output() const { return m_output; }
    bool OutputTooLong() const { return m_outputTooLong; }

Q_SIGNALS:
    // The process has exited and was reaped; what it wrote before its exit has been read. A process it left
    // behind that still holds the pipe is not waited for. Raised once, as the run's last act: a receiver may
    // delete it.
    void Ended();

private:
    void readOutput();
    void outputEnded();
    // Reads what the pipe holds now; true when the output has ended: end of file, an error, or too long (the
    // process is then killed).
    bool drainOutput();
    // Reaps the process when it has exited and reads the rest of its output; true when it did.
    bool reapIfExited();
    void watchExit();
    void closeOutput();
    void closeExitNotice();

    pid_t m_pid = 0;
    int m_outputFd = -1;
    int m_exitFd = -1;
    QSocketNotifier *m_outputNotifier = nullptr;
    QSocketNotifier *m_exitNotifier = nullptr;
    QByteArray m_output;
    bool m_outputTooLong = false;
};
