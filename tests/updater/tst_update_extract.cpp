/*
 * Tests the unpacking of update packages. DeviceUpdater::update_Extract opens a ZIP that the test
 * builds from PackageEntry lists and unpacks it into a folder of its own under the run folder of
 * the temporary folder TMPDIR names. It then finds the single firmware folder and reads the first
 * line of its version file as a hexadecimal number of at most 32 bits. Each test gets a fresh
 * outer folder holding a packages folder and a tmp sandbox that TMPDIR points at; cleanup restores
 * TMPDIR and empties the small file system. Other tests check UpdatePackage::EntryDestination on
 * its own, large entries, log lines and the prompt count of UpdateInfo.
 */
#include "await_task.h"
#include "folder_tree.h"
#include "small_file_system.h"
#include "test_data.h"
#include "update_package_builder.h"
#include "updater/device_updater.h"
#include "updater/package_paths.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace TestSupport;
using Entries = QList<PackageEntry>;
using ExtractResult = Utils::Result<DeviceUpdater::UpdateInfo>;

// A field of one entry's central-directory record rewritten after the archive was built.
struct CentralPatch
{
    // Name of the entry whose central-directory record is rewritten.
    QString entry;
    // Which recorded field of that entry changes.
    CentralField field = CentralField::Size;
    // The new value, or the amount to add when relative is set.
    qint64 value = 0;
    // When true, value is added to the recorded value: Size with 1 makes the record one byte
    // larger than the data.
    bool relative = false;
};

// Registered so that QFETCH can carry entry lists and optional values through data rows.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<CentralPatch>)

namespace {

// Every unpacking error begins with this text; the tests also require it to end with ')'.
const QString Unpacking = QStringLiteral("Unpacking the update package failed (");
// The whole message when the package holds no firmware folder, two of them, or one inside another.
const QString NotOneFolder = QStringLiteral("No single firmware folder in package");
// The firmware folder name that FirmwareEntries() uses unless content names another.
const QString Firmware = QStringLiteral("firmware-1.2.2.0");
// Stands for the test's own outer folder in entry names and link targets made before it exists.
const QString Outer = QStringLiteral("@OUTER@");

// The tree of the plain firmware folder that FirmwareEntries() makes, under the given folder.
QStringList firmwareTree(const QString &folder = Firmware)
{
    // The folder's own files, followed by each ancestor folder with a trailing slash.
    QStringList files = {folder + "/",
                         folder + "/content/",
                         folder + "/content/setting/",
                         folder + "/content/setting/defaults.xml",
                         folder + "/firmware.kvximg",
                         folder + "/fwversion"};
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    for (qsizetype at = slash; at > 0; at = folder.lastIndexOf(QLatin1Char('/'), at - 1))
        files << folder.left(at) + "/";
    // Sorted, the form that every expected tree in this file takes.
    files.sort();
    return files;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

FirmwareContent withVersionFile(const QByteArray &versionFile)
{
    FirmwareContent content;
    content.versionFile = versionFile;
    return content;
}

// Creates any missing parent folders, then requires every byte of data to be written.
void writeFile(const QString &path, const QByteArray &data = {})
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class TestUpdateExtract : public QObject
{
    Q_OBJECT

public:
    // Mounted once before the application object exists; rows that need a full temporary folder
    // skip when the mount has no path.
    static void initMain() { SmallFileSystem::Mount(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void unpacks_data();
    void unpacks();
    void versionLines_data();
    void versionLines();
    void refusedPackages_data();
    void refusedPackages();
    void nothingLandsOutsideTheRoot_data();
    void nothingLandsOutsideTheRoot();
    void entryDestinations_data();
    void entryDestinations();
    void largeEntriesStayWhole();
    void logLines();
    void promptCounts_data();
    void promptCounts();

private:
    ExtractResult extract(const Entries &entries);
    Entries resolved(Entries entries) const;
    // The temporary folder that the unpacking sees; the package lies beside it, in the outer folder.
    QString sandbox() const { return m_outer->path() + QStringLiteral("/tmp"); }
    // What the unpacking left in the temporary folder besides this run's (empty) folder.
    QStringList leftInSandbox() const;

    // Made anew in init and destroyed in cleanup, which removes the package, the sandbox and all
    // unpacked files.
    std::unique_ptr<QTemporaryDir> m_outer;
    QString m_package;
    // TMPDIR as it was before init, put back in cleanup.
    QByteArray m_previousTmp;
};

void TestUpdateExtract::init()
{
    m_outer = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outer->isValid());
    QVERIFY(QDir().mkpath(sandbox()));
    QVERIFY(QDir().mkpath(m_outer->path() + QStringLiteral("/packages")));
    m_package = m_outer->path() + QStringLiteral("/packages/update.zip");
    m_previousTmp = qgetenv("TMPDIR");
    // From here on, every temporary folder the unpacking makes falls under the sandbox.
    qputenv("TMPDIR", QFile::encodeName(sandbox()));
}

void TestUpdateExtract::cleanup()
{
    qputenv("TMPDIR", m_previousTmp);
    m_outer.reset();
    // Clears whatever a "full" row left, so the next test starts with free space.
    SmallFileSystem::Empty();
}

QStringList TestUpdateExtract::leftInSandbox() const
{
    QStringList left = FolderTree(sandbox());
    // The run folder belongs to the whole process and stays, so its entry is removed to leave only
    // what the unpacking left.
    left.removeAll(QFileInfo(TemporaryFolder::RunFolder().Data()).fileName() + QLatin1Char('/'));
    return left;
}

ExtractResult TestUpdateExtract::extract(const Entries &entries)
{
    // qFatal ends the whole run, because a helper that returns a result cannot report a failed
    // check.
    if (!WritePackage(m_package, resolved(entries)))
        qFatal("cannot write the test package");
    // The package lies in packages beside the sandbox, so what is unpacked never mixes with it.
    return AwaitTask(DeviceUpdater::update_Extract(m_package));
}

Entries TestUpdateExtract::resolved(Entries entries) const
{
    // Replaces the marker in names and in data, since link targets travel as entry data.
    for (PackageEntry &entry : entries) {
        entry.name.replace(Outer, m_outer->path());
        entry.data.replace(Outer.toUtf8(), m_outer->path().toUtf8());
    }
    return entries;
}

void TestUpdateExtract::unpacks_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("firmwareFolder");
    QTest::addColumn<quint64>("version");
    QTest::addColumn<QStringList>("tree");

    // The default content's version file gives 0x01020200.
    QTest::newRow("firmware folder at the top")
        << FirmwareEntries() << Firmware << quint64(0x01020200) << firmwareTree();

    FirmwareContent deep;
    deep.folder = QStringLiteral("Release/orba/firmware-1.2.3.0");
    deep.versionFile = "01020300\n";
    QTest::newRow("firmware folder two levels deep")
        << FirmwareEntries(deep) << deep.folder << quint64(0x01020300) << firmwareTree(deep.folder);

    // Folders are created as the files inside them need them, with no folder entries present.
    QTest::newRow("folders made as files need them, without folder entries")
        << Entries{PackageEntry::File("a/b/firmware-x/fwversion", "1\n"), PackageEntry::File("a/c/notes.bin", "n")}
        << QStringLiteral("a/b/firmware-x") << quint64(1)
        << QStringList{"a/", "a/b/", "a/b/firmware-x/", "a/b/firmware-x/fwversion", "a/c/", "a/c/notes.bin"};

    // The firmware-folder pattern matches "FIRMWARE-" as well.
    QTest::newRow("the folder pattern ignores letter case")
        << Entries{PackageEntry::File("FIRMWARE-Beta/fwversion", "2\n")} << QStringLiteral("FIRMWARE-Beta")
        << quint64(2) << QStringList{"FIRMWARE-Beta/", "FIRMWARE-Beta/fwversion"};

    // Entries with these endings, in any letter case, are not written. Only the last ending
    // counts, so "notes.txt.gz" and "readme.html5" are kept.
    Entries ignored = FirmwareEntries();
    for (const char *name : {"NOTES.TXT", "Manual.Pdf", "upload.tmp", "index.HTML", "fwversion.bak", "a.ORIG"})
        ignored << PackageEntry::File(Firmware + "/" + name, "ignored");
    ignored << PackageEntry::File(Firmware + "/notes.txt.gz", "kept") << PackageEntry::File("readme.html5", "kept");
    QTest::newRow("ignored endings in any letter case") << ignored << Firmware << quint64(0x01020200)
                                                        << sorted(firmwareTree() << Firmware + "/notes.txt.gz"
                                                                                 << "readme.html5");

    // The "__MACOSX" prefix is skipped only in exact case at the start of a name. It also stops
    // "__MACOSX/firmware-9" from counting as a second firmware folder.
    Entries prefixed = FirmwareEntries();
    prefixed << PackageEntry::File("__MACOSX/firmware-1.2.2.0/._fwversion", "fork")
             << PackageEntry::File("__MACOSX/firmware-9/fwversion", "9\n")
             << PackageEntry::File("__macosx/kept.bin", "kept") << PackageEntry::File("x/__MACOSX/kept.bin", "kept");
    QTest::newRow("ignored prefix only in its own letter case and at the start")
        << prefixed << Firmware << quint64(0x01020200)
        << sorted(firmwareTree() << "__macosx/"
                                 << "__macosx/kept.bin"
                                 << "x/"
                                 << "x/__MACOSX/"
                                 << "x/__MACOSX/kept.bin");

    // Folder entries create nothing, not even an empty folder.
    Entries folders = FirmwareEntries();
    folders << PackageEntry::Folder("empty") << PackageEntry::Folder(Firmware + "/content/prompts/en");
    QTest::newRow("folder entries make nothing") << folders << Firmware << quint64(0x01020200) << firmwareTree();

    // The later, four-character entry replaces the longer earlier file, so no tail remains: the
    // version is 0x0102.
    Entries duplicates = FirmwareEntries(withVersionFile("0102030A\nlonger than the later one\n"));
    duplicates << PackageEntry::File(Firmware + "/fwversion", "0102");
    QTest::newRow("a later entry of the same name replaces the earlier one whole")
        << duplicates << Firmware << quint64(0x0102) << firmwareTree();

    // Link entries are written as regular files, so the tree lists them as files.
    Entries links = FirmwareEntries();
    links << PackageEntry::SymbolicLink(Firmware + "/content/system", "/etc")
          << PackageEntry::SymbolicLink(Firmware + "/content/up", "../..");
    QTest::newRow("link entries become plain files")
        << links << Firmware << quint64(0x01020200)
        << sorted(firmwareTree() << Firmware + "/content/system" << Firmware + "/content/up");

    // An empty version file gives version 0.
    QTest::newRow("empty version file") << FirmwareEntries(withVersionFile({})) << Firmware << quint64(0)
                                        << firmwareTree();
}

void TestUpdateExtract::unpacks()
{
    QFETCH(Entries, entries);
    QFETCH(QString, firmwareFolder);
    QFETCH(quint64, version);
    QFETCH(QStringList, tree);

    const ExtractResult result = extract(entries);
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    const DeviceUpdater::UpdateInfo &info = result.Data();
    // A folder of its own in the run's folder under the temporary folder.
    QCOMPARE(QFileInfo(info.TempFolder).path(), TemporaryFolder::RunFolder().Data());
    QCOMPARE(QFileInfo(TemporaryFolder::RunFolder().Data()).path(), QFileInfo(sandbox()).canonicalFilePath());
    QCOMPARE(info.FirmwareFolder, info.TempFolder + "/" + firmwareFolder);
    QCOMPARE(info.Version, version);
    QCOMPARE(FolderTree(info.TempFolder), tree);
    // The package itself is left in place after unpacking.
    QVERIFY(QFileInfo::exists(m_package));
}

void TestUpdateExtract::versionLines_data()
{
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<qint64>("version"); // -1: the unpacking fails

    QTest::newRow("digits and a line end") << QByteArray("01020200\n") << qint64(0x01020200);
    QTest::newRow("no line end") << QByteArray("01020200") << qint64(0x01020200);
    QTest::newRow("carriage return and line feed") << QByteArray("01020200\r\n") << qint64(0x01020200);
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "01020200\n")
                                     << qint64(0x01020200);
    // Only the first line is read, and lower-case hexadecimal digits are accepted.
    QTest::newRow("further lines are not read") << QByteArray("0102030a\nnot a version\n") << qint64(0x0102030A);
    QTest::newRow("largest 32-bit value") << QByteArray("FFFFFFFF\n") << qint64(0xFFFFFFFF);
    // Leading zeros do not count toward the 32-bit limit.
    QTest::newRow("leading zeros") << QByteArray("0000000001020200\n") << qint64(0x01020200);
    // 56 zeros followed by 8 digits make 64 characters, the longest first line accepted; the
    // 65-digit rows are refused.
    const QByteArray longest = QByteArray(56, '0') + "01020200";
    QTest::newRow("64 digits") << longest << qint64(0x01020200);
    QTest::newRow("64 digits and a line end") << longest + "\n" << qint64(0x01020200);
    // The CR LF ending does not count toward the 64 characters.
    QTest::newRow("64 digits, CR LF, a second line") << longest + "\r\nnot a version\n" << qint64(0x01020200);
    QTest::newRow("byte-order mark, 64 digits, CR LF") << "\xEF\xBB\xBF" + longest + "\r\n" << qint64(0x01020200);
    QTest::newRow("one digit") << QByteArray("7") << qint64(7);
    QTest::newRow("no line at all") << QByteArray() << qint64(0);

    // An empty first line is refused even when a valid line follows it.
    QTest::newRow("empty first line") << QByteArray("\n01020200\n") << qint64(-1);
    // Nine digits give 0x100000000, one more than 32 bits can hold.
    QTest::newRow("more than 32 bits") << QByteArray("100000000\n") << qint64(-1);
    QTest::newRow("version text") << QByteArray("v1.2.2.0\n") << qint64(-1);
    QTest::newRow("0x prefix") << QByteArray("0x01020200\n") << qint64(-1);
    QTest::newRow("leading space") << QByteArray(" 01020200\n") << qint64(-1);
    QTest::newRow("trailing space") << QByteArray("01020200 \n") << qint64(-1);
    QTest::newRow("sign") << QByteArray("+1\n") << qint64(-1);
    QTest::newRow("not hexadecimal") << QByteArray("0102020G\n") << qint64(-1);
    QTest::newRow("non-ASCII digit") << QByteArray("\xEF\xBC\x91\n") << qint64(-1);
    // 71 characters are refused even though the value is 1.
    QTest::newRow("overlong line of zeros") << QByteArray(70, '0') + "1\n" << qint64(-1);
    QTest::newRow("65 digits") << QByteArray(57, '0') + "01020200" << qint64(-1);
    QTest::newRow("65 digits and a line end") << QByteArray(57, '0') + "01020200\n" << qint64(-1);
    // A carriage return inside the digits is not a line end, so the line is refused.
    QTest::newRow("64 digits and a carriage return inside") << QByteArray(56, '0') + "0102020\r0\n" << qint64(-1);
}

void TestUpdateExtract::versionLines()
{
    QFETCH(QByteArray, versionFile);
    QFETCH(qint64, version);

    const ExtractResult result = extract(FirmwareEntries(withVersionFile(versionFile)));
    // A negative expected version marks a row whose unpacking must fail.
    if (version >= 0) {
        QVERIFY2(result.Success(), qPrintable(result.Error()));
        QCOMPARE(result.Data().Version, quint64(version));
        return;
    }
    QVERIFY(!result.Success());
    QVERIFY2(result.Error().startsWith(Unpacking), qPrintable(result.Error()));
    QVERIFY(result.Error().contains(QStringLiteral("not a hexadecimal number of 32 bits at most")));
    QVERIFY(result.Error().endsWith(QLatin1Char(')')));
    // A failed unpacking removes its own folder.
    QCOMPARE(leftInSandbox(), QStringList());
}

void TestUpdateExtract::refusedPackages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<std::optional<CentralPatch>>("patch");
    QTest::addColumn<QString>("message"); // the whole message, or its start when it is the unpacking's
    QTest::addColumn<QString>("reason");  // what the unpacking's message says, when it matters

    // Most rows leave the archive's records as they were built.
    const std::optional<CentralPatch> none;
    // The kinds are "missing" (no file written), "random", "empty" and "truncated"; "package"
    // writes the entries as given.
    QTest::newRow("no such file") << "missing" << Entries{} << none << Unpacking << QString();
    QTest::newRow("not a ZIP archive") << "random" << Entries{} << none << Unpacking << QString();
    QTest::newRow("truncated archive") << "truncated" << FirmwareEntries() << none << Unpacking << QString();
    QTest::newRow("empty file") << "empty" << Entries{} << none << Unpacking << QString();
    QTest::newRow("no firmware folder") << "package" << Entries{PackageEntry::File("firmware/fwversion", "1\n")} << none
                                        << NotOneFolder << QString();
    QTest::newRow("two firmware folders") << "package"
                                          << Entries{PackageEntry::File("firmware-a/fwversion", "1\n"),
                                                     PackageEntry::File("x/firmware-b/fwversion", "2\n")}
                                          << none << NotOneFolder << QString();
    QTest::newRow("firmware folder inside a firmware folder")
        << "package" << Entries{PackageEntry::File("firmware-a/firmware-b/fwversion", "1\n")} << none << NotOneFolder
        << QString();

    FirmwareContent noVersion;
    noVersion.withVersionFile = false;
    QTest::newRow("no version file") << "package" << FirmwareEntries(noVersion) << none << Unpacking << QString();
    FirmwareContent versionFolder;
    versionFolder.withVersionFile = false;
    QTest::newRow("version file is a folder")
        << "package" << (FirmwareEntries(versionFolder) << PackageEntry::File(Firmware + "/fwversion/x", "1\n")) << none
        << Unpacking << QString();
    QTest::newRow("a file where a folder is needed")
        << "package" << (Entries{PackageEntry::File(Firmware + "/content", "file")} + FirmwareEntries()) << none
        << Unpacking << QString();
    QTest::newRow("a folder where a file is needed")
        << "package" << (FirmwareEntries() << PackageEntry::File(Firmware + "/content", "file")) << none << Unpacking
        << QString();
    QTest::newRow("path through a link entry")
        << "package"
        << (FirmwareEntries() << PackageEntry::SymbolicLink(Firmware + "/up", "../../..")
                              << PackageEntry::File(Firmware + "/up/escaped.bin", "escaped"))
        << none << Unpacking << QString();

    // Central-directory records that do not describe the entry's data: the library hands out an entry whose
    // compressed size is recorded as 0 as empty and checks nothing.
    const QString image = Firmware + "/firmware.kvximg";
    // The entry name that the CRC-32 row and the compressed-size-0 rows patch.
    const QString version = Firmware + "/fwversion";
    const QString mismatch = QStringLiteral("does not match its archive's record");
    QTest::newRow("image recorded with a compressed size of 0")
        << "package" << FirmwareEntries() << std::optional(CentralPatch{image, CentralField::CompressedSize, 0})
        << Unpacking << "the entry " + image + " " + mismatch;
    QTest::newRow("version file recorded with a compressed size of 0")
        << "package" << FirmwareEntries() << std::optional(CentralPatch{version, CentralField::CompressedSize, 0})
        << Unpacking << "the entry " + version + " " + mismatch;
    // StoredFile makes an entry without compression; a compressed size of 0 is caught for it too.
    FirmwareContent storedVersion;
    storedVersion.withVersionFile = false;
    QTest::newRow("stored entry recorded with a compressed size of 0")
        << "package" << (FirmwareEntries(storedVersion) << PackageEntry::StoredFile(version, "01020200\n"))
        << std::optional(CentralPatch{version, CentralField::CompressedSize, 0}) << Unpacking
        << "the entry " + version + " " + mismatch;
    // Relative patches of +1 and -1 on the recorded size; the reason only needs to name the entry.
    QTest::newRow("size recorded one byte larger")
        << "package" << FirmwareEntries() << std::optional(CentralPatch{image, CentralField::Size, 1, true})
        << Unpacking << "the entry " + image;
    QTest::newRow("size recorded one byte smaller")
        << "package" << FirmwareEntries() << std::optional(CentralPatch{image, CentralField::Size, -1, true})
        << Unpacking << "the entry " + image;
    // Adds 1 to the recorded CRC-32 of the version file.
    QTest::newRow("CRC-32 recorded wrong")
        << "package" << FirmwareEntries() << std::optional(CentralPatch{version, CentralField::Crc32, 1, true})
        << Unpacking << "the entry " + version;

    // The temporary folder cannot take the package.
    QTest::newRow("temporary folder full")
        << "full" << (FirmwareEntries() << PackageEntry::StoredFile(Firmware + "/large.bin", RandomBytes(1024 * 1024)))
        << none << Unpacking << QStringLiteral("No space left on device");
    // %1 stands for the missing folder and is replaced before the message is compared.
    QTest::newRow("temporary folder missing")
        << "no temporary folder" << FirmwareEntries() << none << Unpacking
        << QStringLiteral("The temporary folder %1 cannot be used: No such file or directory");
}

void TestUpdateExtract::refusedPackages()
{
    QFETCH(QString, kind);
    QFETCH(Entries, entries);
    QFETCH(std::optional<CentralPatch>, patch);
    QFETCH(QString, message);
    QFETCH(QString, reason);

    // "truncated" first takes the WritePackage branch, so the size read below is that of the
    // complete archive; a 2000-byte archive is cut to 1000 bytes.
    if (kind == "random")
        writeFile(m_package, RandomBytes(4096));
    else if (kind == "empty")
        writeFile(m_package);
    else if (kind != "missing")
        QVERIFY(WritePackage(m_package, entries));
    if (kind == "truncated")
        QVERIFY(WriteTruncatedPackage(m_package, entries, QFileInfo(m_package).size() / 2));
    // The record is patched after the archive is fully written.
    if (patch)
        QVERIFY(PatchCentralRecord(m_package, patch->entry, patch->field, patch->value, patch->relative));
    // Never created; after the call it must still not exist.
    const QString missingFolder = m_outer->path() + QStringLiteral("/no-tmp");
    if (kind == "full") {
        if (SmallFileSystem::Path().isEmpty())
            QSKIP(qPrintable(SmallFileSystem::WhyMissing()));
        // The unpacking goes to the small file system; TMPDIR returns to the sandbox straight
        // after the call.
        qputenv("TMPDIR", QFile::encodeName(SmallFileSystem::Path()));
    } else if (kind == "no temporary folder") {
        qputenv("TMPDIR", QFile::encodeName(missingFolder));
    }

    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const ExtractResult result = AwaitTask(DeviceUpdater::update_Extract(m_package));
    QStringList leftInSmallFileSystem;
    if (kind == "full") {
        // Listed before cleanup's Empty clears it.
        leftInSmallFileSystem = FolderTree(SmallFileSystem::Path());
        qputenv("TMPDIR", QFile::encodeName(sandbox()));
    }
    QVERIFY(!result.Success());
    if (message == Unpacking) {
        QVERIFY2(result.Error().startsWith(Unpacking), qPrintable(result.Error()));
        QVERIFY(result.Error().endsWith(QLatin1Char(')')));
    } else {
        QCOMPARE(result.Error(), message);
    }
    // Most rows carry an empty reason, which every message contains, so only rows that set one are
    // checked further.
    QVERIFY2(result.Error().contains(QString(reason).replace(QStringLiteral("%1"), missingFolder)),
             qPrintable(result.Error()));
    QCOMPARE(logged.last().at(0).toString(), result.Error() + "\n");
    // The extraction root is gone, and nothing else was left behind: neither here nor where the unpacking went.
    QCOMPARE(leftInSandbox(), QStringList());
    if (kind == "full")
        QCOMPARE(leftInSmallFileSystem.filter(QStringLiteral("orba-update-")), QStringList());
    QVERIFY(!QFileInfo::exists(missingFolder));
    // Nothing named with the unpacking's prefix is created in the working directory.
    QCOMPARE(QDir::current().entryList({QStringLiteral("orba-*")}, QDir::AllEntries), QStringList());
    // The package survives every failure; only the "missing" row has none.
    QCOMPARE(QFileInfo::exists(m_package), kind != "missing");
}

void TestUpdateExtract::nothingLandsOutsideTheRoot_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("extra"); // what the root holds besides the firmware folder

    const QByteArray escaped = "escaped";
    // Each name leaves the root, so the entry is skipped and the unpacking still succeeds with
    // only the firmware tree. "../packages/update.zip" would otherwise overwrite the package
    // itself.
    for (const char *name :
         {"../escaped.bin", "../../escaped.bin", "../../../escaped.bin", "a/../../escaped.bin", "./../escaped.bin",
          "firmware-1.2.2.0/content/../../../escaped.bin", "a/b/../../..", "..", "../packages/update.zip"}) {
        QTest::addRow("climbs: %s", name) << (FirmwareEntries() << PackageEntry::File(name, escaped)) << QStringList();
    }
    // Absolute names are skipped, even those that point into the sandbox.
    QTest::newRow("absolute name") << (FirmwareEntries() << PackageEntry::File(Outer + "/escaped.bin", escaped))
                                   << QStringList();
    QTest::newRow("absolute name into the temporary folder")
        << (FirmwareEntries() << PackageEntry::File(Outer + "/tmp/escaped.bin", escaped)) << QStringList();
    // A name starting with two slashes is also treated as absolute.
    QTest::newRow("two slashes in front")
        << (FirmwareEntries() << PackageEntry::File("/" + Outer + "/escaped.bin", escaped)) << QStringList();
    // "a/../inside.bin" resolves inside the root and is written there as inside.bin.
    QTest::newRow("climbs, then comes back inside")
        << (FirmwareEntries() << PackageEntry::File("a/../inside.bin", escaped)) << QStringList{"inside.bin"};
    // The link is written as a plain file, and the later file of the same name replaces it inside
    // the root instead of following its target.
    QTest::newRow("link to an absolute target, then a file of its name")
        << (FirmwareEntries() << PackageEntry::SymbolicLink("target.bin", Outer + "/escaped.bin")
                              << PackageEntry::File("target.bin", escaped))
        << QStringList{"target.bin"};
    QTest::newRow("link that climbs, then a file of its name")
        << (FirmwareEntries() << PackageEntry::SymbolicLink("up.bin", "../escaped.bin")
                              << PackageEntry::File("up.bin", escaped))
        << QStringList{"up.bin"};
}

void TestUpdateExtract::nothingLandsOutsideTheRoot()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, extra);

    const ExtractResult result = extract(entries);
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    const QString root = result.Data().TempFolder;
    QCOMPARE(FolderTree(root), sorted(firmwareTree() + extra));
    for (const QString &file : extra) {
        const QFileInfo written(root + "/" + file);
        // What was written is a regular file holding the later entry's data, not a link.
        QVERIFY(!written.isSymLink());
        QCOMPARE(ReadAll(written.filePath()), QByteArray("escaped"));
    }
    // Outside the root, the outer folder holds what it held before.
    const QString rootInOuter = QDir(m_outer->path()).relativeFilePath(root) + "/";
    QStringList outside;
    for (const QString &line : FolderTree(m_outer->path())) {
        if (!line.startsWith(rootInOuter))
            outside << line;
    }
    // The run folder's name is taken from the root's parent.
    const QString runFolder = "tmp/" + QFileInfo(QFileInfo(root).path()).fileName() + "/";
    QCOMPARE(outside, (QStringList{"packages/", "packages/update.zip", "tmp/", runFolder}));
}

void TestUpdateExtract::entryDestinations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("destination");

    // This root is never created, so the results rest on the names alone.
    const QString root = QStringLiteral("/tmp/orba-update-Ab12Cd");
    const auto inside = [&root](const char *path) { return std::optional<QString>(root + "/" + path); };
    const std::optional<QString> skipped;
    QTest::newRow("plain") << "a/b.bin" << inside("a/b.bin");
    QTest::newRow("current-folder steps") << "./a/./b.bin" << inside("a/b.bin");
    QTest::newRow("double slash") << "a//b.bin" << inside("a/b.bin");
    QTest::newRow("parent step that stays inside") << "a/../b.bin" << inside("b.bin");
    // Leaving the root and returning through its own name is accepted.
    QTest::newRow("leaves and comes back by the root's name") << "../orba-update-Ab12Cd/x" << inside("x");
    // Backslashes are not separators, so "..\\x" is an ordinary name inside the root.
    QTest::newRow("backslashes are part of the name") << "..\\x" << inside("..\\x");
    QTest::newRow("parent step") << "../x" << skipped;
    QTest::newRow("parent steps after a folder") << "a/../../x" << skipped;
    QTest::newRow("absolute") << "/etc/passwd" << skipped;
    // An absolute name is refused even when it points inside the root.
    QTest::newRow("absolute inside the root") << root + "/x" << skipped;
    // Sharing the root's leading characters is not enough: the whole folder name must match.
    QTest::newRow("sibling whose name begins with the root's") << "../orba-update-Ab12Cd2/x" << skipped;
    QTest::newRow("sibling with a dash") << "../orba-update-Ab12Cd-x" << skipped;
    // A name that resolves to the root itself has no file to write and is skipped.
    QTest::newRow("the root itself") << "." << skipped;
    QTest::newRow("the root by its name") << "../orba-update-Ab12Cd" << skipped;
}

void TestUpdateExtract::entryDestinations()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, destination);

    QCOMPARE(UpdatePackage::EntryDestination(QStringLiteral("/tmp/orba-update-Ab12Cd"), name), destination);
}

void TestUpdateExtract::largeEntriesStayWhole()
{
    // 5 MiB plus 17 random bytes is data that does not compress; the repeated text, over 3 MiB,
    // compresses well.
    const QByteArray data = RandomBytes(5 * 1024 * 1024 + 17);
    QByteArray text;
    while (text.size() < 3 * 1024 * 1024)
        text += "a line of a voice prompt that compresses well\n";
    const ExtractResult result =
        extract(FirmwareEntries() << PackageEntry::File(Firmware + "/stored.bin", data)
                                  << PackageEntry::StoredFile(Firmware + "/random-stored.bin", data)
                                  << PackageEntry::File(Firmware + "/text.bin", text));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    // Each entry must come back byte for byte, whether stored or compressed.
    QVERIFY(ReadAll(result.Data().FirmwareFolder + "/stored.bin") == data);
    QVERIFY(ReadAll(result.Data().FirmwareFolder + "/random-stored.bin") == data);
    QVERIFY(ReadAll(result.Data().FirmwareFolder + "/text.bin") == text);
}

void TestUpdateExtract::logLines()
{
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const ExtractResult result = extract(FirmwareEntries());
    QVERIFY(result.Success());
    QStringList lines;
    for (const QList<QVariant> &arguments : logged)
        lines << arguments.at(0).toString();
    // Exactly three lines in this order; the version is printed as 0x followed by eight
    // hexadecimal digits.
    QCOMPARE(lines, (QStringList{"Extracting: " + m_package + "\n",
                                 "Extracted into: " + result.Data().TempFolder + "\n", "Update version 0x01020200\n"}));
}

void TestUpdateExtract::promptCounts_data()
{
    QTest::addColumn<QStringList>("files"); // under the firmware folder; a name ending in '/' is a folder
    QTest::addColumn<qint32>("count");

    // Prompts are files directly inside a subfolder of content/prompts whose names end in .wav or
    // .ogg.
    QTest::newRow("no voice-prompt root") << QStringList{"firmware.kvximg"} << 0;
    QTest::newRow("root without folders") << QStringList{"content/prompts/"} << 0;
    QTest::newRow("first part only") << QStringList{"content/en/a.wav"} << 0;
    QTest::newRow("three and four") << QStringList{"content/prompts/en/1.wav", "content/prompts/en/2.wav",
                                                   "content/prompts/en/3.ogg", "content/prompts/de/1.wav",
                                                   "content/prompts/de/2.ogg", "content/prompts/de/3.ogg",
                                                   "content/prompts/de/4.wav"}
                                    << 7;
    // Of these, only en/a.wav counts. x.wav is not in a subfolder, b.mp3 and e.wav.bak have other
    // endings, "wav" has no ending, c.wav is too deep and d.wav/ is a folder.
    QTest::newRow("only matching files directly in a folder")
        << QStringList{"content/prompts/x.wav",       "content/prompts/en/a.wav",     "content/prompts/en/b.mp3",
                       "content/prompts/en/wav",      "content/prompts/en/sub/c.wav", "content/prompts/en/d.wav/",
                       "content/prompts/en/e.wav.bak"}
        << 1;
    // Endings match in any letter case, and hidden folders and files count too.
    QTest::newRow("patterns ignore letter case")
        << QStringList{"content/prompts/en/A.WAV", "content/prompts/en/b.Ogg", "content/prompts/.hidden/.c.wav"} << 3;
}

void TestUpdateExtract::promptCounts()
{
    QFETCH(QStringList, files);
    QFETCH(qint32, count);

    // A folder built by hand outside the sandbox; counting needs only FirmwareFolder, not an
    // unpacked package.
    const QString folder = m_outer->path() + QStringLiteral("/firmware-x");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &file : files) {
        if (file.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(folder + "/" + file));
        else
            writeFile(folder + "/" + file, "prompt");
    }
    DeviceUpdater::UpdateInfo info;
    info.FirmwareFolder = folder;
    QCOMPARE(info.getNumPrompts(), count);
}

QTEST_GUILESS_MAIN(TestUpdateExtract)
#include "tst_update_extract.moc"
