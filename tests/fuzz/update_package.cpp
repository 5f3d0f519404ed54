// Fuzz target for DeviceUpdater::update_Extract: any input either fails cleanly or unpacks, and nothing is ever
// written outside the extraction root. The input is written as the package file; the unpacking sees a temporary
// folder of its own, and afterwards every path under the fuzzer's work folder must be accounted for. An entry whose
// bytes do not match the size and CRC-32 its central-directory record gives never unpacks as a success, and every
// file of a success holds exactly what the record of its entry gives.
#include "updater/device_updater.h"
#include "updater/package_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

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

// What an entry's record gives, and whether its bytes, as the library hands them out, match it.
struct Recorded
{
    zip_uint64_t size = 0;
    uLong crc = 0;
    bool matches = false;
};

// The size and CRC-32 of an entry's bytes, read no further than one byte past its recorded size; none when they
// cannot be read.
std::optional<std::pair<zip_uint64_t, uLong>> readEntry(zip_t *archive, zip_uint64_t index, zip_uint64_t recordedSize)
{
    zip_file_t *entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return std::nullopt;
    static char buffer[64 * 1024];
    zip_uint64_t size = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool readable = true;
    while (size <= recordedSize) {
        const zip_int64_t count = zip_fread(entry, buffer, sizeof buffer);
        if (count < 0)
            readable = false;
        if (count <= 0)
            break;
        size += zip_uint64_t(count);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(count));
    }
    zip_fclose(entry);
    if (!readable)
        return std::nullopt;
    return std::pair(size, crc);
}

// For every destination (relative to the root) that an entry is written to: the record of the last entry written
// there. Unset when some written entry does not match its record.
std::optional<QHash<QString, Recorded>> writtenEntries(const QString &package)
{
    QHash<QString, Recorded> written;
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return written;
    // Any root will do: where an entry lands depends on its name only.
    const QString root = QStringLiteral("/root");
    bool allMatch = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *rawName = zip_get_name(archive, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        const std::optional<QString> destination = UpdatePackage::EntryDestination(root, name);
        if (UpdatePackage::IsSkipped(name) || !destination)
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        Recorded recorded;
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
            (stat.valid & ZIP_STAT_CRC)) {
            recorded.size = stat.size;
            recorded.crc = stat.crc;
            const auto read = readEntry(archive, zip_uint64_t(index), stat.size);
            recorded.matches = read && read->first == stat.size && read->second == stat.crc;
        }
        allMatch = allMatch && recorded.matches;
        written.insert(destination->mid(root.size() + 1), recorded);
    }
    zip_discard(archive);
    if (!allMatch)
        return std::nullopt;
    return written;
}

std::pair<zip_uint64_t, uLong> fileSizeAndCrc(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read an unpacked file", path);
    zip_uint64_t size = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const QByteArray block = file.read(64 * 1024);
        if (block.isEmpty())
            break;
        size += zip_uint64_t(block.size());
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size()));
    }
    return {size, crc};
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

    const std::optional<QHash<QString, Recorded>> written = writtenEntries(package);
    QString root;
    QString runFolder;
    if (result->Success()) {
        root = result->Data().TempFolder;
        runFolder = QFileInfo(root).path();
        if (QFileInfo(runFolder).path() != workspace->temp ||
            !QFileInfo(runFolder).fileName().startsWith(QStringLiteral("orba-run-")))
            fail("extraction root outside the run's temporary folder", root);
        if (!written)
            fail("an entry that does not match its record unpacked as a success", package);
        for (auto entry = written->cbegin(); entry != written->cend(); ++entry) {
            const QString path = root + QLatin1Char('/') + entry.key();
            if (!QFileInfo(path).isFile())
                continue;
            const auto [size, crc] = fileSizeAndCrc(path);
            if (size != entry->size || crc != entry->crc)
                fail("an unpacked file differs from its entry's record", entry.key());
        }
        if (!result->Data().FirmwareFolder.startsWith(root + QLatin1Char('/')))
            fail("firmware folder outside the root", result->Data().FirmwareFolder);
        for (const QString &path : everything(root)) {
            if (QFileInfo(root + QLatin1Char('/') + path).isSymLink())
                fail("a link was written", path);
        }
    }
    // Besides the root in the run's folder, the log and the package, the work folder holds nothing.
    const QString runPrefix = Base + QStringLiteral("/tmp/orba-run-");
    const QString rootPath = root.isEmpty() ? QString() : QDir(workspace->path).relativeFilePath(root);
    const QStringList allowed = {QStringLiteral("1"),
                                 QStringLiteral("1/2"),
                                 Base,
                                 Base + QStringLiteral("/tmp"),
                                 Base + QStringLiteral("/packages"),
                                 Base + QStringLiteral("/packages/update.zip")};
    for (const QString &path : everything(workspace->path)) {
        const bool runFolderItself = path.startsWith(runPrefix) && !path.mid(runPrefix.size()).contains('/');
        if (!allowed.contains(path) && !runFolderItself && !within(path, Base + QStringLiteral("/home")) &&
            (rootPath.isEmpty() || !within(path, rootPath)))
            fail("written outside the extraction root", path);
    }
    if (!root.isEmpty())
        QDir(root).removeRecursively();
    return 0;
}
