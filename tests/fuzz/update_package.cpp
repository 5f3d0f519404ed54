// Fuzz target for DeviceUpdater::update_Extract: any input either fails cleanly or unpacks, and nothing is ever
// written outside the extraction root. The input is written as the package file; the unpacking sees a temporary
// folder of its own, and afterwards every path under the fuzzer's work folder must be accounted for.
#include "updater/device_updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The work folder nests the unpacking's folders three levels deep, so an entry that climbs out of the root is
// caught by the listing of the whole work folder.
const QString Base = QStringLiteral("1/2/3");

struct Workspace
{
    QTemporaryDir outer;
    QString path;
    QString packages;
    QString temp;
};

Workspace *workspace = nullptr;

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Every path under the folder, relative to it.
QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

bool within(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    workspace = new Workspace;
    std::atexit([] { delete workspace; });
    if (!workspace->outer.isValid())
        fail("no work folder", workspace->outer.errorString());
    workspace->path = QFileInfo(workspace->outer.path()).canonicalFilePath();
    const QString base = workspace->path + QLatin1Char('/') + Base;
    workspace->packages = base + QStringLiteral("/packages");
    workspace->temp = base + QStringLiteral("/tmp");
    if (!QDir().mkpath(workspace->packages) || !QDir().mkpath(workspace->temp) ||
        !QDir().mkpath(base + QStringLiteral("/home")))
        fail("cannot make the work folder", base);
    // The log and every temporary folder land inside the work folder.
    qputenv("HOME", QFile::encodeName(base + QStringLiteral("/home")));
    qputenv("TMPDIR", QFile::encodeName(workspace->temp));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString package = workspace->packages + QStringLiteral("/update.zip");
    {
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fail("cannot write the package", file.errorString());
    }

    std::optional<Utils::Result<DeviceUpdater::UpdateInfo>> result;
    const auto unpack = [&]() -> QCoro::Task<> { result.emplace(co_await DeviceUpdater::update_Extract(package)); };
    const QCoro::Task<> task = unpack();
    if (!result)
        fail("the unpacking did not end", package);

    QString root;
    if (result->Success()) {
        root = result->Data().TempFolder;
        if (QFileInfo(root).path() != workspace->temp)
            fail("extraction root outside the temporary folder", root);
        if (!result->Data().FirmwareFolder.startsWith(root + QLatin1Char('/')))
            fail("firmware folder outside the root", result->Data().FirmwareFolder);
        for (const QString &path : everything(root)) {
            if (QFileInfo(root + QLatin1Char('/') + path).isSymLink())
                fail("a link was written", path);
        }
    }
    // Besides the root, the log and the package, the work folder holds nothing.
    const QString rootPath = root.isEmpty() ? QString() : Base + QStringLiteral("/tmp/") + QFileInfo(root).fileName();
    const QStringList allowed = {QStringLiteral("1"),
                                 QStringLiteral("1/2"),
                                 Base,
                                 Base + QStringLiteral("/tmp"),
                                 Base + QStringLiteral("/packages"),
                                 Base + QStringLiteral("/packages/update.zip")};
    for (const QString &path : everything(workspace->path)) {
        if (!allowed.contains(path) && !within(path, Base + QStringLiteral("/home")) &&
            (rootPath.isEmpty() || !within(path, rootPath)))
            fail("written outside the extraction root", path);
    }
    if (!root.isEmpty())
        QDir(root).removeRecursively();
    return 0;
}
