/*
 * Provides test helpers that locate the test program's folder, read whole files, make repeatable
 * byte patterns, and read /proc stat files to learn whether a process has ended and how many
 * children this process has.
 */
#include "test_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace TestSupport {

QString BinDir()
{
    // This is the folder of the running test executable, and it needs a QCoreApplication to exist.
    return QCoreApplication::applicationDirPath();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The generator is seeded with the size, so equal sizes give equal bytes. bounded(256) yields
    // values 0 to 255.
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

bool ProcessGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing stat file means no such process exists, so the process counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The state follows the name, which is in brackets and may hold anything.
    const QByteArray text = stat.readAll();
    // Adding 2 skips the ")" and the space that follows it. For example, "42 (a) b) Z 1" lands on
    // 'Z'.
    const qsizetype state = text.lastIndexOf(')') + 2;
    // Only the zombie state 'Z' counts as ended among the processes that still exist.
    return state < text.size() && text.at(state) == 'Z';
}

int ChildProcessCount()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Processes that end between the listing and the open are skipped, as are /proc entries
        // that have no stat file.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold anything, so the fields count from its closing parenthesis.
        const QByteArray line = stat.readAll();
        // After the name, field 0 is the state and field 1 is the parent pid. For example, "7 (x
        // y) S 100 ..." gives "100".
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

QStringList LoggedLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &arguments : spy) {
        QString line = arguments.at(0).toString();
        // Only one trailing newline is removed.
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

} // namespace TestSupport
