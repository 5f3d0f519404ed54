#pragma once

#include <QSignalSpy>
#include <QString>
#include <QStringList>

namespace TestSupport {

// The build's bin folder: the program, its helpers and the shipped data files live there.
QString BinDir();

// Reads a whole file as bytes; empty when it cannot be read.
QByteArray ReadAll(const QString &path);

// Bytes of every value, the same for the same size, for bodies and packages that must survive a transfer intact.
QByteArray RandomBytes(qsizetype size);

// Whether a process has ended: it is gone, or a zombie that nobody has reaped yet.
bool ProcessGone(qint64 pid);

// The processes whose parent is this one, not yet reaped ones included.
int ChildProcessCount();

// The log lines that a spy on Logger::LogEvent caught, without their line ends.
QStringList LoggedLines(const QSignalSpy &spy);

} // namespace TestSupport
