#pragma once

#include "updater/device_updater.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

// Listens to every signal of a DeviceUpdater and keeps one line per emission, "Name(arg, arg, …)", so a test can
// compare a whole sequence with a table. Null texts show as <null>, so absent and empty stay apart.
class EventRecorder : public QObject
{
    Q_OBJECT
public:
    explicit EventRecorder(DeviceUpdater *updater, QObject *parent = nullptr);

    QStringList lines() const;
    // The lines whose event name is one of the given names, in order.
    QStringList linesOf(const QStringList &names) const;
    // The lines that carry the port as their first argument, in order.
    QStringList linesFor(const QString &port) const;
    void clear();

    static QString format(const ConfigUIState &state);

private:
    void record(const QString &name, const QStringList &arguments);

    // The start-up check emits on a pool thread.
    mutable QMutex m_lock;
    QStringList m_lines;
};
