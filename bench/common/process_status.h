#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A size field of /proc/self/status ("VmRSS", "VmHWM", ...) in KiB; -1 when it cannot be read.
inline qint64 ProcessStatusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
