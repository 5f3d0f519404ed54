#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;
class UsbDiscovery;

// The watch half of the USB discovery; lives on the discovery's worker thread, where it runs the watch command on
// every tick of watchTimer and compares each run's output.
class UsbWatch : public QObject
{
    Q_OBJECT

public:
    UsbWatch(UsbDiscovery *discovery, const QString &program, const QStringList &arguments);
    // On the worker thread, as it ends: a run still under way is stopped.
    ~UsbWatch() override;

    // On the worker thread: makes watchTimer and ticks once at once.
    void Start();

private:
    void fsWatchTimerEvent();
    void watchRunEnded();

    UsbDiscovery *const m_discovery;
    const QString m_program;
    const QStringList m_arguments;
    QTimer *watchTimer = nullptr;
    // The run under way; a tick while it runs starts none, so a command that hangs leaves one process, not one
    // per tick.
    QProcess *m_run = nullptr;
};
