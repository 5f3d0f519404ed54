// Unpacking an update package (docs/update-package.md) and counting its voice prompts.
#include "device_updater.h"

#include "package_paths.h"
#include "utils/file_write.h"
#include "utils/hex_digit.h"
#include "utils/logger.h"
#include "utils/system_reason.h"
#include "utils/temporary_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>

namespace {

const QString FirmwareFolderPattern = QStringLiteral("firmware-*");
const QString VersionFileName = QStringLiteral("fwversion");
// The voice-prompt root inside the firmware folder; the device link transfers the same folder.
const QString PromptContentFolder = QStringLiteral("content");
const QString PromptFolder = QStringLiteral("prompts");
const std::array<QString, 2> PromptPatterns = {QStringLiteral("*.wav"), QStringLiteral("*.ogg")};

const QString ExtractingText = QStringLiteral("Extracting: ");
const QString ExtractedText = QStringLiteral("Extracted into: ");
const QString NotOneFirmwareFolderMessage = QStringLiteral("No single firmware folder in package");
const QString VersionFormat = QStringLiteral("Update version 0x%1");
const QString FailedStart = QStringLiteral("Unpacking the update package failed (");
const QString FailedEnd = QStringLiteral(")");
const QString ExtractionRootTemplate = QStringLiteral("orba-update-XXXXXX");

constexpr qint64 CopyBlockSize = 256 * 1024;
// Leading zeros are allowed, but a first line longer than this is never read as a version.
constexpr qint64 MaxVersionLineLength = 64;
const QByteArray ByteOrderMark = "\xEF\xBB\xBF";

QRegularExpression wildcard(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

// Raised inside the unpacking for every error that ends it; the message is the error's own.
class UnpackError : public std::exception
{
public:
    explicit UnpackError(const QString &message) : m_message(message), m_text(message.toUtf8()) {}
    const char *what() const noexcept override { return m_text.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_text;
};

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString crcText(uLong crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};

// Writes the entries of one archive under the extraction root.
class Unpacker
{
public:
    explicit Unpacker(const QString &root) : m_root(root), m_rootPrefix(root + QLatin1Char('/')) {}

    void unpack(const QString &packagePath)
    {
        int code = 0;
        const std::unique_ptr<zip_t, ArchiveCloser> archive(
            zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &code));
        if (!archive)
            throw UnpackError(
                QStringLiteral("cannot open %1 as a ZIP archive: %2").arg(packagePath, zipErrorText(code)));
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t index = 0; index < count; ++index)
            unpackEntry(archive.get(), zip_uint64_t(index));
    }

private:
    void unpackEntry(zip_t *archive, zip_uint64_t index)
    {
        const char *rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!rawName)
            throw UnpackError(QStringLiteral("cannot read the name of entry %1: %2")
                                  .arg(QString::number(index), QString::fromUtf8(zip_strerror(archive))));
        const QString name = QString::fromUtf8(rawName);
        if (UpdatePackage::IsSkipped(name))
            return;
        const std::optional<QString> destination = destinationOf(name);
        if (!destination)
            return;
        copyEntry(archive, index, name, *destination);
    }

    // The entry's place under the root, or none when it would land anywhere else. The root holds no links
    // (entries are only ever written as plain files), so the cleaned path is the canonical one; checking each
    // folder's canonical path as it is made keeps it so.
    std::optional<QString> destinationOf(const QString &name)
    {
        const std::optional<QString> destination = UpdatePackage::EntryDestination(m_root, name);
        if (!destination)
            return std::nullopt;
        const QString folder = QFileInfo(*destination).path();
        if (!m_checkedFolders.contains(folder)) {
            if (!QDir().mkpath(folder))
                throw UnpackError(
                    QStringLiteral("cannot create the folder %1: %2").arg(folder, Utils::SystemReason(errno)));
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            if (canonical != m_root && !canonical.startsWith(m_rootPrefix))
                return std::nullopt;
            m_checkedFolders.insert(folder);
        }
        return destination;
    }

    // Streams the entry's data into the file block by block, counting its bytes and their CRC-32, which must be
    // what the central directory records: the library checks neither for every entry (it gives an entry whose
    // compressed size is recorded as 0 as empty), so a lying or damaged archive is refused here. A link entry
    // arrives here like any other: its data (the link's target text) becomes the content of a plain file.
    void copyEntry(zip_t *archive, zip_uint64_t index, const QString &name, const QString &destination)
    {
        zip_stat_t recorded;
        zip_stat_init(&recorded);
        if (zip_stat_index(archive, index, 0, &recorded) != 0 || !(recorded.valid & ZIP_STAT_SIZE) ||
            !(recorded.valid & ZIP_STAT_CRC))
            throw UnpackError(QStringLiteral("the archive records no size and CRC-32 for the entry %1").arg(name));
        const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
        if (!entry)
            throw UnpackError(
                QStringLiteral("cannot read the entry %1: %2").arg(name, QString::fromUtf8(zip_strerror(archive))));
        QFile file(destination);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw UnpackError(QStringLiteral("cannot write %1: %2").arg(destination, file.errorString()));
        zip_uint64_t size = 0;
        uLong crc = crc32(0L, Z_NULL, 0);
        for (;;) {
            const zip_int64_t read = zip_fread(entry.get(), m_buffer.get(), CopyBlockSize);
            if (read < 0)
                throw UnpackError(QStringLiteral("cannot read the entry %1: %2")
                                      .arg(name, QString::fromUtf8(zip_file_strerror(entry.get()))));
            if (read == 0)
                break;
            size += zip_uint64_t(read);
            // Stops a stream longer than recorded before it fills the disk.
            if (size > recorded.size)
                throw UnpackError(QStringLiteral("the entry %1 holds more than the %2 bytes its archive records")
                                      .arg(name, QString::number(recorded.size)));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(m_buffer.get()), uInt(read));
            if (!Utils::WriteAll(file, m_buffer.get(), read))
                throw UnpackError(QStringLiteral("cannot write %1: %2").arg(destination, file.errorString()));
        }
        if (size != recorded.size || crc != recorded.crc)
            throw UnpackError(QStringLiteral("the entry %1 does not match its archive's record: %2 bytes with CRC-32 "
                                             "%3 read, %4 bytes with CRC-32 %5 recorded")
                                  .arg(name, QString::number(size), crcText(crc), QString::number(recorded.size),
                                       crcText(recorded.crc)));
    }

    const QString m_root;
    const QString m_rootPrefix;
    QSet<QString> m_checkedFolders;
    const std::unique_ptr<char[]> m_buffer = std::make_unique<char[]>(CopyBlockSize);
};

QStringList firmwareFolders(const QString &root)
{
    static const QRegularExpression pattern = wildcard(FirmwareFolderPattern);
    QStringList found;
    QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        if (pattern.match(folders.fileName()).hasMatch())
            found << path;
    }
    return found;
}

// The update's version from the version file's first line: hexadecimal digits only, 32 bits at most. A file
// without any line gives 0; nothing else is guessed at.
quint64 readVersion(const QString &firmwareFolder, Logger *logger)
{
    QFile file(QDir(firmwareFolder).filePath(VersionFileName));
    if (!file.open(QIODevice::ReadOnly))
        throw UnpackError(
            QStringLiteral("cannot read the version file %1: %2").arg(file.fileName(), file.errorString()));
    // Enough for the longest line that can hold a version: a byte-order mark, the digits and a CR LF line end.
    QByteArray line = file.read(ByteOrderMark.size() + MaxVersionLineLength + 2);
    if (file.error() != QFileDevice::NoError)
        throw UnpackError(
            QStringLiteral("cannot read the version file %1: %2").arg(file.fileName(), file.errorString()));
    if (line.isEmpty())
        return 0;
    if (line.startsWith(ByteOrderMark))
        line.remove(0, ByteOrderMark.size());
    const qsizetype lineEnd = line.indexOf('\n');
    // Without a line feed in what was read, the line is whole only when it is all the file holds.
    const bool complete = lineEnd >= 0 || file.atEnd();
    if (lineEnd >= 0)
        line.truncate(lineEnd);
    if (line.endsWith('\r'))
        line.chop(1);
    const QString text = QString::fromLatin1(line);
    bool digitsOnly = complete && !text.isEmpty() && text.size() <= MaxVersionLineLength;
    for (const QChar c : text)
        digitsOnly = digitsOnly && Utils::HexDigitValue(c) >= 0;
    bool fits = false;
    const quint32 version = digitsOnly ? text.toUInt(&fits, 16) : 0;
    if (!fits)
        throw UnpackError(
            QStringLiteral("the first line of %1 is not a hexadecimal number of 32 bits at most").arg(file.fileName()));
    logger->Print(VersionFormat.arg(version, 8, 16, QLatin1Char('0')));
    return version;
}

} // namespace

QCoro::Task<Utils::Result<DeviceUpdater::UpdateInfo>> DeviceUpdater::update_Extract(QString packagePath)
{
    Logger *logger = Logger::GetLogger();
    logger->Print(ExtractingText + packagePath);

    QString root;
    const auto fail = [&](const QString &error) {
        const QString message = FailedStart + error + FailedEnd;
        logger->Print(message);
        if (!root.isEmpty())
            QDir(root).removeRecursively();
        return Utils::Result<UpdateInfo>::Fail(message);
    };
    try {
        // Made in one step, owner-only, in the run's own folder, so no other user can take the name or look inside.
        const Utils::Result<QString> folder = TemporaryFolder::CreateFolder(ExtractionRootTemplate);
        if (!folder.Success())
            throw UnpackError(folder.Error());
        root = folder.Data();
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (canonicalRoot.isEmpty())
            throw UnpackError(QStringLiteral("cannot resolve the temporary folder %1").arg(root));
        root = canonicalRoot;

        Unpacker(root).unpack(packagePath);
        logger->Print(ExtractedText + root);

        const QStringList found = firmwareFolders(root);
        if (found.size() != 1) {
            logger->Print(NotOneFirmwareFolderMessage);
            QDir(root).removeRecursively();
            co_return Utils::Result<UpdateInfo>::Fail(NotOneFirmwareFolderMessage);
        }
        const quint64 version = readVersion(found.first(), logger);
        co_return Utils::Result<UpdateInfo>::Ok(UpdateInfo{root, found.first(), version});
    } catch (const UnpackError &error) {
        co_return fail(error.message());
    } catch (const std::exception &error) {
        co_return fail(QString::fromLocal8Bit(error.what()));
    }
}

qint32 DeviceUpdater::UpdateInfo::getNumPrompts() const
{
    const QDir root(QDir(FirmwareFolder).filePath(PromptContentFolder + QLatin1Char('/') + PromptFolder));
    if (!QFileInfo(root.path()).isDir())
        return 0;
    qint32 count = 0;
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : folders) {
        const QStringList files = QDir(root.filePath(name)).entryList(QDir::Files | QDir::Hidden);
        for (const QString &pattern : PromptPatterns) {
            const QRegularExpression expression = wildcard(pattern);
            for (const QString &file : files)
                count += expression.match(file).hasMatch() ? 1 : 0;
        }
    }
    return count;
}
