#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace TestSupport {

// One entry of a ZIP archive as the builder writes it. The name is stored exactly as given: climbing, absolute
// and duplicate names included.
struct PackageEntry
{
    enum class Kind
    {
        File,
        Folder,      // a name ending in '/', no data
        SymbolicLink // Unix mode S_IFLNK; the data is the link's target
    };

    Kind kind = Kind::File;
    QString name;
    QByteArray data;
    bool compressed = true;

    static PackageEntry File(const QString &name, const QByteArray &data = {});
    static PackageEntry StoredFile(const QString &name, const QByteArray &data);
    static PackageEntry Folder(const QString &name);
    static PackageEntry SymbolicLink(const QString &name, const QString &target);
};

// Writes a ZIP archive (libzip) holding the entries in the given order. Entries with a name that came earlier are
// written too, so the archive then holds that name more than once. False when the archive could not be made.
bool WritePackage(const QString &path, const QList<PackageEntry> &entries);

// What goes into an update package's firmware folder (docs/update-package.md).
struct FirmwareContent
{
    QString folder = QStringLiteral("firmware-1.2.2.0"); // its path inside the archive, without the final '/'
    QString imageVersion = QStringLiteral("v1.2.2.0");   // first line of firmware.kvximg
    QByteArray versionFile = "01020200\n";               // the whole fwversion file
    bool withVersionFile = true;
    QList<std::pair<QString, QStringList>> promptFolders; // content/prompts/<name>/<files>
    bool withDefaults = true;                             // content/setting/defaults.xml
};

// The entries of a firmware folder: its folder entry, the image, the version file, the voice-prompt folders and
// the defaults, in this order.
QList<PackageEntry> FirmwareEntries(const FirmwareContent &content = {});

// A file whose first bytes are a valid archive's, cut short at the given size.
bool WriteTruncatedPackage(const QString &path, const QList<PackageEntry> &entries, qint64 size);

// The 32-bit fields of an entry's central-directory record, by their offset in it: what a reader takes as the
// entry's CRC-32, compressed size and size.
enum class CentralField
{
    Crc32 = 16,
    CompressedSize = 20,
    Size = 24
};

// Rewrites one field of the central-directory record of every entry of that name, byte by byte, as a damaged or
// forged archive holds it: set to the value, or moved by it when relative. False when the archive has no such
// entry or cannot be rewritten.
bool PatchCentralRecord(const QString &path, const QString &entryName, CentralField field, qint64 value,
                        bool relative = false);

} // namespace TestSupport
