#include "single_instance.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace SingleInstance {

namespace {

// The kernel marks the link of an executable that was replaced while it runs.
const QString DeletedMark = QStringLiteral(" (deleted)");

} // namespace

QString ExecutableName(const QString &executablePath)
{
    QString path = executablePath;
    if (path.endsWith(DeletedMark))
        path.chop(DeletedMark.size());
    return QFileInfo(path).completeBaseName();
}

int CountOwnProcesses(const QString &name)
{
    const uid_t user = geteuid();
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isProcess = false;
        entry.toULongLong(&isProcess);
        if (!isProcess)
            continue;
        const QByteArray folder = QStringLiteral("/proc/%1").arg(entry).toLocal8Bit();
        struct stat info
        {
        };
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != user)
            continue;
        // A process that ended meanwhile, or whose executable cannot be read, is not a copy of this program.
        const QString executable = QFile::symLinkTarget(QString::fromLocal8Bit(folder) + QStringLiteral("/exe"));
        if (!executable.isEmpty() && ExecutableName(executable) == name)
            ++count;
    }
    return count;
}

} // namespace SingleInstance
