#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class WatchRun;

// The watch half of the USB discovery. On its own thread it runs the watch command on every tick of watchTimer
// (the first tick at once, then every 500 ms), one run at a time, and compares each run's whole output with the
// last one it kept. It knows nothing of what a change leads to: it raises OutputChanged, and a receiver on another
// thread connects with Qt::BlockingQueuedConnection, so the watch waits until the receiver has done its part.
class UsbWatch : public QObject
{
    Q_OBJECT

public:
    // The command: its file name (looked up on PATH when it holds no slash) and arguments, started without a shell.
    UsbWatch(const QString &program, const QStringList &arguments, QObject *parent = nullptr);
    // On the watch's thread, as it ends: a run still under way is stopped.
    ~UsbWatch() override;

    // On the watch's thread: makes watchTimer and ticks once at once.
    void Start();

    // The compare-and-keep step, one step under a lock: true when output differs from lastWatchOutput or none was
    // kept yet; output is then kept. Any thread.
    bool takeWatchOutput(const QString &output);

Q_SIGNALS:
    // A run's output differed from the one kept before (always after the first run); raised on the watch's thread
    // before RunEnded.
    void OutputChanged(const QString &output);
    // A run ended and its output was compared.
    void RunEnded();
    // A run was dropped: it could not be started, or its output was too long to be a watch output. Raised for the
    // first of a row of drops for the same reason, not on every tick; a run that is compared ends the row.
    void RunDropped(const QString &reason);

private:
    void fsWatchTimerEvent();
    void watchRunEnded();
    void dropRun(const QString &reason);

    // The command line as the process gets it, made once: argv[0] is the program, then the arguments, then null.
    std::vector<QByteArray> m_commandLine;
    std::vector<char *> m_argv;
    QTimer *watchTimer = nullptr;
    // The run under way; a tick while it runs starts none, so a command that hangs leaves one process, not one per
    // tick.
    std::unique_ptr<WatchRun> m_run;
    QString m_lastDropReason;
    QMutex m_watchOutputLock;
    std::optional<QString> lastWatchOutput;
};
