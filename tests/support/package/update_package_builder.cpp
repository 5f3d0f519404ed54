/*
 * Writes zip archives with libzip for update-package tests. PackageEntry describes a deflated or
 * stored file, a folder or a symbolic link. WritePackage adds entries in the given order; since
 * libzip refuses a repeated name, each repeat goes in under a numbered substitute name, and
 * replaceStandIns rewrites these in the closed file. WriteTruncatedPackage and PatchCentralRecord
 * then damage an archive that is already written, either by cutting it short or by rewriting one
 * 32-bit field of central directory records.
 */
#include "update_package_builder.h"

#include <QFile>
#include <QSet>

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace TestSupport {

namespace {

// Unix zip external attributes keep the file mode in their upper 16 bits.
constexpr zip_uint32_t UnixMode(mode_t mode)
{
    return zip_uint32_t(mode) << 16;
}

// libzip refuses a second entry of the same name, so a repeated name first goes in under a stand-in of the same
// length, which is then written over in the local header and in the central directory.
QByteArray standInFor(const QByteArray &name, int serial)
{
    // For example, "a/b" with serial 1 becomes two filler bytes and "1", and "dir/" with serial 2
    // becomes two filler bytes, "2" and the slash. The equal length leaves every offset in the
    // archive unchanged.
    const bool folder = name.endsWith('/');
    QByteArray standIn(name.size() - (folder ? 1 : 0), '\x7f');
    const QByteArray digits = QByteArray::number(serial);
    standIn.replace(standIn.size() - digits.size(), digits.size(), digits);
    return folder ? standIn + '/' : standIn;
}

bool replaceStandIns(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &standIns)
{
    if (standIns.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray archive = file.readAll();
    for (const auto &[standIn, name] : standIns) {
        // Exactly two places hold a name: its local header and its central directory record.
        if (archive.count(standIn) != 2)
            return false;
        archive.replace(standIn, name);
    }
    return file.seek(0) && file.write(archive) == archive.size();
}

} // namespace

PackageEntry PackageEntry::File(const QString &name, const QByteArray &data)
{
    return PackageEntry{Kind::File, name, data, true};
}

PackageEntry PackageEntry::StoredFile(const QString &name, const QByteArray &data)
{
    return PackageEntry{Kind::File, name, data, false};
}

PackageEntry PackageEntry::Folder(const QString &name)
{
    return PackageEntry{Kind::Folder, name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/'), {}, false};
}

PackageEntry PackageEntry::SymbolicLink(const QString &name, const QString &target)
{
    // The link target goes in as the entry's data, which, together with the link mode set in
    // WritePackage, makes a Unix extractor create a link.
    return PackageEntry{Kind::SymbolicLink, name, target.toUtf8(), false};
}

bool WritePackage(const QString &path, const QList<PackageEntry> &entries)
{
    // ZIP_EXCL fails on an existing file, so any earlier archive is removed first.
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive)
        return false;
    QSet<QByteArray> names;
    QList<std::pair<QByteArray, QByteArray>> standIns;
    bool ok = true;
    for (const PackageEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        QByteArray stored = name;
        // The first entry of a name keeps that name. Every later repeat takes the next serial,
        // counted over all repeats, so each repeat gets a serial of its own.
        if (names.contains(name)) {
            stored = standInFor(name, int(standIns.size()) + 1);
            standIns.append({stored, name});
        }
        names.insert(name);
        zip_int64_t index = -1;
        if (entry.kind == PackageEntry::Kind::Folder) {
            index = zip_dir_add(archive, stored.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the data only when the archive is closed, so it gets a copy of its own to free.
            void *copy = entry.data.isEmpty() ? nullptr : malloc(size_t(entry.data.size()));
            if (copy)
                memcpy(copy, entry.data.constData(), size_t(entry.data.size()));
            // With freep set to 1 the source owns the copy, and empty data passes a null buffer of
            // length 0. On failure, each branch frees what it still owns.
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.data.size()), 1);
            if (!source)
                free(copy);
            else if ((index = zip_file_add(archive, stored.constData(), source, ZIP_FL_ENC_UTF_8)) < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            ok = false;
            break;
        }
        const zip_uint64_t at = zip_uint64_t(index);
        // Links get the link type and mode so that extractors recreate a link, files get their
        // compression, and folders need neither.
        if (entry.kind == PackageEntry::Kind::SymbolicLink)
            ok = zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, UnixMode(S_IFLNK | 0777)) == 0;
        else if (entry.kind == PackageEntry::Kind::File)
            ok = zip_set_file_compression(archive, at, entry.compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0;
        if (!ok)
            break;
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    // zip_close writes the file. When it fails, the archive stays open and has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return replaceStandIns(path, standIns);
}

QList<PackageEntry> FirmwareEntries(const FirmwareContent &content)
{
    // For example, folder "fw" with prompt folder "en" holding "a.wav" gives "fw/",
    // "fw/firmware.kvximg", "fw/content/prompts/en/" and its "a.wav". No entries are made for
    // "content/" or "content/prompts/" themselves.
    const QString folder = content.folder + QLatin1Char('/');
    QList<PackageEntry> entries = {
        PackageEntry::Folder(folder),
        PackageEntry::File(folder + QStringLiteral("firmware.kvximg"),
                           content.imageVersion.toUtf8() + "\nfirmware image of the test package\n"),
    };
    if (content.withVersionFile)
        entries << PackageEntry::File(folder + QStringLiteral("fwversion"), content.versionFile);
    for (const auto &[name, files] : content.promptFolders) {
        const QString promptFolder = folder + QStringLiteral("content/prompts/") + name + QLatin1Char('/');
        entries << PackageEntry::Folder(promptFolder);
        for (const QString &file : files)
            entries << PackageEntry::File(promptFolder + file, "prompt " + file.toUtf8());
    }
    if (content.withDefaults)
        entries << PackageEntry::File(folder + QStringLiteral("content/setting/defaults.xml"), "<defaults/>\n");
    return entries;
}

bool WriteTruncatedPackage(const QString &path, const QList<PackageEntry> &entries, qint64 size)
{
    // A size below the written one cuts off the tail, where the central directory and the end
    // record lie.
    return WritePackage(path, entries) && QFile::resize(path, size);
}

bool PatchCentralRecord(const QString &path, const QString &entryName, CentralField field, qint64 value, bool relative)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray archive = file.readAll();
    const auto read16 = [&archive](qsizetype at) {
        return quint32(quint8(archive.at(at))) | quint32(quint8(archive.at(at + 1))) << 8;
    };
    const auto read32 = [&](qsizetype at) { return read16(at) | read16(at + 2) << 16; };
    // The end record (22 bytes without a comment) gives the number of records and where the first begins.
    const qsizetype end = archive.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > archive.size())
        return false;
    // Offset 10 holds the total count of records, and offset 16 holds where the first one starts.
    // Both values are little-endian, as all zip integers are.
    const quint32 records = read16(end + 10);
    qsizetype at = qsizetype(read32(end + 16));
    const QByteArray name = entryName.toUtf8();
    bool patched = false;
    for (quint32 record = 0; record < records; ++record) {
        if (at + 46 > archive.size() || archive.mid(at, 4) != "PK\x01\x02")
            return false;
        const qsizetype nameLength = read16(at + 28);
        if (archive.mid(at + 46, nameLength) == name) {
            // The CentralField value is used as the field's byte offset inside the record.
            const qsizetype fieldAt = at + qsizetype(field);
            // With relative set, value is added to the stored field and the sum is truncated to 32
            // bits, so a stored size of 100 with value -1 becomes 99.
            const quint32 fieldValue = quint32(relative ? qint64(read32(fieldAt)) + value : value);
            for (int byte = 0; byte < 4; ++byte)
                archive[fieldAt + byte] = char(fieldValue >> (8 * byte));
            patched = true;
        }
        // The next record follows the 46 fixed bytes, the name, and the extra and comment fields,
        // whose lengths sit at offsets 30 and 32.
        at += 46 + nameLength + read16(at + 30) + read16(at + 32);
    }
    // Every record with that name is patched. If none matches, the call fails without writing.
    return patched && file.seek(0) && file.write(archive) == archive.size();
}

} // namespace TestSupport
