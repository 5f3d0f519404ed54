/*
 * Makes and hands out this run's private folder inside the system's temporary folder, and the
 * files and folders made in it. RunFolder resolves the system folder on each call, then, under one
 * mutex, returns the current run folder, an earlier one made in the same resolved folder, or a new
 * one made with mkdtemp and recorded. The first folder made registers removeRunFolders as a Qt
 * post routine, which removes the recorded folders that are still this user's at shutdown.
 * CreateFile and CreateFolder go through RunFolder first, and RemoveLeftovers removes the run
 * folders of earlier processes that are gone.
 */
#include "temporary_folder.h"

#include "logger.h"
#include "system_reason.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used when TMPDIR is unset or empty.
const QString DefaultSystemFolder = QStringLiteral("/tmp");
const QString RunFolderPrefix = QStringLiteral("orba-run-");
const QString UnusableFormat = QStringLiteral("The temporary folder %1 cannot be used: %2");
const QString CannotCreateFileFormat = QStringLiteral("Cannot create a file in %1: %2");
const QString CannotCreateFolderFormat = QStringLiteral("Cannot create a folder in %1: %2");
const QString LeftoverRemovedText = QStringLiteral("Removed the temporary files of an earlier run: ");
const QString LeftoverKeptText = QStringLiteral("Cannot remove the temporary files of an earlier run: ");

// A folder (not a link) that this user owns.
bool isOwnFolder(const QString &path)
{
    // lstat rather than stat, so a link to a folder reports as a link, fails S_ISDIR and is never
    // taken for a folder.
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

// A process of that id exists, whoever owns it.
bool processExists(qint64 id)
{
    // Signal 0 sends nothing and only checks; EPERM means the process exists but belongs to
    // another user, so it still counts as alive.
    return ::kill(pid_t(id), 0) == 0 || errno == EPERM;
}

// The run's folders: the one in use and every one it has made, all removed when the program ends.
struct RunFolders
{
    // Guards current and made, which both RunFolder and the shutdown routine change.
    QMutex lock;
    QString current;
    QStringList made;
    // Keeps qAddPostRoutine to one registration however many folders are made.
    bool removalRegistered = false;
};

RunFolders &runFolders()
{
    static RunFolders folders;
    return folders;
}

// Runs as a Qt post routine when the application object is destroyed.
void removeRunFolders()
{
    RunFolders &folders = runFolders();
    QMutexLocker lock(&folders.lock);
    for (const QString &folder : std::as_const(folders.made)) {
        // Ownership and the no-link rule are checked again right before the recursive removal, so
        // a path that has become a link or someone else's folder is left alone.
        if (isOwnFolder(folder))
            QDir(folder).removeRecursively();
    }
    // Cleared, so a RunFolder call after this makes a fresh folder instead of returning a removed
    // one.
    folders.made.clear();
    folders.current.clear();
}

// The system's folder with every link resolved; fails when it does not exist.
Utils::Result<QString> resolvedSystemFolder()
{
    const QString system = TemporaryFolder::SystemFolder();
    char resolved[PATH_MAX];
    // realpath fails when the path or a part of it does not exist or is not a folder; errno then
    // gives reasons such as "No such file or directory" or "Not a directory".
    if (!::realpath(QFile::encodeName(system).constData(), resolved))
        return Utils::Result<QString>::Fail(UnusableFormat.arg(system, Utils::SystemReason(errno)));
    // Fully resolved, so it compares equal to the parent path of any folder this code built from
    // it.
    return Utils::Result<QString>::Ok(QFile::decodeName(resolved));
}

} // namespace

namespace TemporaryFolder {

QString SystemFolder()
{
    // Read on every call, so a TMPDIR changed at run time moves where later run folders are made.
    QString folder = qEnvironmentVariable("TMPDIR");
    if (folder.isEmpty())
        folder = DefaultSystemFolder;
    // A relative TMPDIR is taken against the current folder, and cleanPath removes "." and ".."
    // parts and doubled slashes.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

Utils::Result<QString> RunFolder()
{
    // Resolved on each call rather than once, because TMPDIR may have changed since the last one.
    const Utils::Result<QString> base = resolvedSystemFolder();
    if (!base.Success())
        return base;
    RunFolders &folders = runFolders();
    QMutexLocker lock(&folders.lock);
    // The current folder is reused only while it sits in the same resolved folder and is still an
    // own folder; a vanished one falls through to the search and then to a new folder.
    if (!folders.current.isEmpty() && QFileInfo(folders.current).path() == base.Data() && isOwnFolder(folders.current))
        return Utils::Result<QString>::Ok(folders.current);
    // Back in a system folder used before: the run's folder there, if it is still there.
    for (const QString &earlier : std::as_const(folders.made)) {
        // Example: TMPDIR at A gives folder a, then at B gives folder b; back at A, a is found
        // here and becomes current again without a new folder.
        if (QFileInfo(earlier).path() == base.Data() && isOwnFolder(earlier)) {
            folders.current = earlier;
            return Utils::Result<QString>::Ok(folders.current);
        }
    }

    // mkdtemp makes the folder owner-only under a name nobody held a moment before.
    QByteArray path =
        QFile::encodeName(base.Data() + QLatin1Char('/') + RunFolderPrefix +
                          QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    // mkdtemp rewrites the six X of the byte array in place, so path holds the made name
    // afterwards; the process id in that name is what RemoveLeftovers checks against live
    // processes.
    if (!::mkdtemp(path.data()))
        return Utils::Result<QString>::Fail(UnusableFormat.arg(SystemFolder(), Utils::SystemReason(errno)));
    folders.current = QFile::decodeName(path);
    // Every folder made is recorded, so one made under each system folder used is removed at the
    // end.
    folders.made.append(folders.current);
    if (!folders.removalRegistered) {
        qAddPostRoutine(removeRunFolders);
        folders.removalRegistered = true;
    }
    return Utils::Result<QString>::Ok(folders.current);
}

Utils::Result<QString> CreateFile(const QString &nameTemplate)
{
    const Utils::Result<QString> folder = RunFolder();
    if (!folder.Success())
        return folder;
    // QTemporaryFile replaces the XXXXXX of the template and creates the file exclusively when
    // opened.
    QTemporaryFile file(folder.Data() + QLatin1Char('/') + nameTemplate);
    // Without this the file would vanish when QTemporaryFile goes out of scope at return; the file
    // stays, and the run folder's removal deletes it later.
    file.setAutoRemove(false);
    if (!file.open())
        return Utils::Result<QString>::Fail(CannotCreateFileFormat.arg(folder.Data(), file.errorString()));
    // After open, fileName() is the made name with the X replaced.
    return Utils::Result<QString>::Ok(file.fileName());
}

Utils::Result<QString> CreateFolder(const QString &nameTemplate)
{
    const Utils::Result<QString> folder = RunFolder();
    if (!folder.Success())
        return folder;
    QByteArray path = QFile::encodeName(folder.Data() + QLatin1Char('/') + nameTemplate);
    // Same as for the run folder: mkdtemp needs the template to end in six X and makes the folder
    // owner-only.
    if (!::mkdtemp(path.data()))
        return Utils::Result<QString>::Fail(CannotCreateFolderFormat.arg(folder.Data(), Utils::SystemReason(errno)));
    return Utils::Result<QString>::Ok(QFile::decodeName(path));
}

void RemoveLeftovers()
{
    // Resolved like in RunFolder, so names are looked for in the same folder the run folders are
    // made in.
    const Utils::Result<QString> base = resolvedSystemFolder();
    // A missing folder holds no leftovers; whatever needs it later says so.
    if (!base.Success())
        return;
    // Static, so the pattern is compiled once. Example: "orba-run-4242-aB3xYz" matches with 4242
    // as the id; "orba-run-4242-abc" (three characters) does not.
    static const QRegularExpression runFolderName(
        QStringLiteral("^%1([0-9]{1,10})-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(RunFolderPrefix)));
    // Hidden and system entries are listed too, so no run folder is missed by its type or name.
    const QStringList names =
        QDir(base.Data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Taken before the loop; the first GetLogger call opens the log file.
    Logger *const logger = Logger::GetLogger();
    for (const QString &name : names) {
        const QRegularExpressionMatch match = runFolderName.match(name);
        if (!match.hasMatch())
            continue;
        // At most ten digits, so toLongLong cannot overflow; 9999999999 is read but then skipped
        // as above INT_MAX.
        const qint64 id = match.captured(1).toLongLong();
        // Id 0 and ids beyond pid_t belong to no run; kill() would take 0 for this process group.
        if (id <= 0 || id > INT_MAX || id == QCoreApplication::applicationPid())
            continue;
        // Built on the resolved base, the same form RunFolder uses for the folders it made.
        const QString path = base.Data() + QLatin1Char('/') + name;
        // Ownership is checked before the process: a folder of a process that still runs, such as
        // another instance, is kept.
        if (!isOwnFolder(path) || processExists(id))
            continue;
        // Each removal, whether done or failed, becomes one log line naming the path.
        if (QDir(path).removeRecursively())
            logger->Print(LeftoverRemovedText + path);
        else
            logger->Print(LeftoverKeptText + path);
    }
}

} // namespace TemporaryFolder
