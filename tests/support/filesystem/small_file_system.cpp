/*
 * Mount enters a mount namespace of this process alone and mounts a tmpfs in a fresh temporary
 * folder. On any failure mountPoint stays empty and whyMissing holds the failing step with its
 * errno text. FillLeaving and Empty act on the mount point, so they do nothing useful until Mount
 * has succeeded. An exit handler detaches the mount and removes its folder.
 */
#include "small_file_system.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TestSupport::SmallFileSystem {

namespace {

// Passed as the tmpfs mount data, so the whole file system holds 512 KiB.
constexpr const char *Size = "size=512k";
const QString FillerName = QStringLiteral("filler");

QString mountPoint;
QString whyMissing = QStringLiteral("SmallFileSystem::Mount() was not called");

QString failure(const char *step)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = ::write(file, text.constData(), size_t(text.size())) == text.size();
    ::close(file);
    return written;
}

// Enters a mount namespace whose mounts nobody else sees.
bool enterNamespace()
{
    // Root may unshare the mount namespace directly. Any other user first needs a user namespace
    // of its own, which grants the right to mount inside it.
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            whyMissing = failure("unshare(CLONE_NEWNS)");
            return false;
        }
    } else {
        // Read before unshare, because inside the new user namespace the ids stay unmapped until
        // the maps are written.
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            whyMissing = failure("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            return false;
        }
        // The same user and group inside, so that ownership reads as outside.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1")) {
            whyMissing = failure("user namespace mapping");
            return false;
        }
    }
    // Without this, the later tmpfs mount could propagate to mounts shared with the parent
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        whyMissing = failure("making the mounts private");
        return false;
    }
    return true;
}

void unmount()
{
    const QByteArray path = QFile::encodeName(mountPoint);
    ::umount2(path.constData(), MNT_DETACH);
    ::rmdir(path.constData());
}

} // namespace

void Mount()
{
    if (!enterNamespace())
        return;
    // mkdtemp rewrites the trailing XXXXXX in this buffer, so path then names the created folder.
    QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orba-small-fs-XXXXXX"));
    if (!::mkdtemp(path.data())) {
        whyMissing = failure("mkdtemp");
        return;
    }
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, Size) != 0) {
        whyMissing = failure("mount -t tmpfs");
        ::rmdir(path.constData());
        return;
    }
    mountPoint = QFile::decodeName(path);
    whyMissing.clear();
    std::atexit(unmount);
}

QString Path()
{
    return mountPoint;
}

QString WhyMissing()
{
    return whyMissing;
}

bool FillLeaving(qint64 bytes)
{
    if (mountPoint.isEmpty())
        return false;
    QFile filler(mountPoint + QLatin1Char('/') + FillerName);
    // Unbuffered, so every write reaches the file system before the next statvfs measures it.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    for (;;) {
        struct statvfs status;
        if (::statvfs(QFile::encodeName(mountPoint).constData(), &status) != 0)
            return false;
        const qint64 free = qint64(status.f_bavail) * qint64(status.f_frsize);
        if (free <= bytes)
            return true;
        // Each write is capped at the gap left above the target. With 10000 bytes free and 3000
        // wanted, the first round writes 4096 bytes, and each later round writes at most the gap
        // measured then.
        if (filler.write(block.constData(), qMin<qint64>(block.size(), free - bytes)) <= 0)
            return false;
    }
}

void Empty()
{
    if (mountPoint.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(mountPoint).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Links are removed as files, so a link to a folder outside the mount never has its target
        // emptied.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void AddUnusableTemporaryFolderRows()
{
    const QString unusable = QStringLiteral("The temporary folder <folder> cannot be used: %1");
    QTest::newRow("temporary folder is a plain file") << "file" << unusable.arg("Not a directory");
    QTest::newRow("temporary folder missing") << "missing" << unusable.arg("No such file or directory");
    QTest::newRow("temporary folder full") << "full" << QStringLiteral("No space left on device");
}

} // namespace TestSupport::SmallFileSystem
