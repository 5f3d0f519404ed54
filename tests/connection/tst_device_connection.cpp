/*
 * Tests DeviceConnection, the shared object that runs the device tool against serial ports. The
 * tool is either a simulated headset set up by SimulatorRoot or, where a script must behave in
 * ways the simulator cannot, a StandInTool script placed first on PATH. Each operation is a
 * coroutine task that AwaitTask finishes by running an event loop. Tests check the result values
 * and error texts, the lines the Logger emits, the commands each headset records, which temporary
 * files remain, and that a port is busy only while one operation runs on it. init and cleanup
 * rebuild the simulator and restore the time-out, so faults and short time-outs do not carry over
 * between rows.
 */
#include "await_task.h"
#include "config/device_config.h"
#include "connection/device_connection.h"
#include "simulated_headset.h"
#include "small_file_system.h"
#include "stand_in_tool.h"
#include "test_data.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <optional>
#include <stdexcept>

using namespace TestSupport;

namespace {

// Every test uses this port unless it adds another headset, and the expected error texts quote it
// literally.
const QString Port = QStringLiteral("/dev/ttyACM0");

// Collects the first argument of each captured LogEvent. The expected lines therefore include
// their trailing newlines.
QStringList loggedLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &event : spy)
        lines << event.at(0).toString();
    return lines;
}

} // namespace

class TestDeviceConnection : public QObject
{
    Q_OBJECT

public:
    // Calls SmallFileSystem::Mount before the application object exists.
    // settingsReadPreparationFails skips its 'full' row when SmallFileSystem::Path() turns out
    // empty.
    static void initMain() { TestSupport::SmallFileSystem::Mount(); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void busyPortIsRefusedAndReleased();
    void portIsFreedWhenStepThrows();
    void runLogAndDefaultHandler();
    void missingToolGivesMinusOne();

    void ping();
    void variant_data();
    void variant();
    void variantLineWithTrailingWhiteSpace();
    void version_data();
    void version();

    void settingsReadFiles();
    void settingsReadFailureRemovesBothFiles();
    void settingsReadPreparationFails_data();
    void settingsReadPreparationFails();
    void settingsRequestFileContent();
    void settingsWriteStopsAtFirstFailure_data();
    void settingsWriteStopsAtFirstFailure();
    void settingsWriteAndReadBack();

    void queriesTimeOut_data();
    void queriesTimeOut();
    void settingsWriteHasNoTimeOut();

private:
    // The shared instance returned by GetConnection. The tests do not own it, so cleanup only
    // resets its time-out.
    DeviceConnection *m_connection = nullptr;
    // Recreated for every test function and data row, so faults and run journals start empty each
    // time.
    std::unique_ptr<SimulatorRoot> m_root;
};

void TestDeviceConnection::initTestCase()
{
    // Made on the UI thread only; once made, every thread gets the same instance.
    const auto fromWorker = [] {
        // Calls GetConnection on a fresh QThread. It gives nullptr if the call threw
        // std::logic_error or the thread did not end within ten seconds.
        DeviceConnection *connection = nullptr;
        bool refused = false;
        QThread *const thread = QThread::create([&connection, &refused] {
            try {
                connection = DeviceConnection::GetConnection();
            } catch (const std::logic_error &) {
                refused = true;
            }
        });
        thread->start();
        const bool ended = thread->wait(10000);
        delete thread;
        return ended && !refused ? connection : nullptr;
    };
    // Before the UI thread has asked, a worker thread is refused.
    QCOMPARE(fromWorker(), nullptr);
    m_connection = DeviceConnection::GetConnection();
    QVERIFY(m_connection != nullptr);
    QCOMPARE(DeviceConnection::GetConnection(), m_connection);
    // After the first call from the UI thread, a worker gets the same pointer.
    QCOMPARE(fromWorker(), m_connection);
}

void TestDeviceConnection::init()
{
    m_root = std::make_unique<SimulatorRoot>();
    QVERIFY(m_root->IsValid());
    m_root->AddHeadset(Port);
}

void TestDeviceConnection::cleanup()
{
    // Restores the default, because queriesTimeOut and settingsWriteHasNoTimeOut shorten the
    // time-out on the shared connection.
    m_connection->SetQueryTimeout(DeviceConnection::QueryTimeout);
    m_root.reset();
}

void TestDeviceConnection::busyPortIsRefusedAndReleased()
{
    // A second headset on ttyACM1 shows that the busy state belongs to one port only.
    SimulatedHeadset other = m_root->AddHeadset(QStringLiteral("/dev/ttyACM1"));
    QTemporaryDir folder;
    const QString busy = QStringLiteral("Refused: port /dev/ttyACM0 is busy.");

    // The version task is started but not awaited, so it holds the port while the calls below run.
    auto first = m_connection->GetVersion(Port);
    QVERIFY(m_connection->IsBusy(Port));
    // Port names are compared with case, so the lower-case spelling is not busy.
    QVERIFY(!m_connection->IsBusy(QStringLiteral("/dev/ttyacm0")));

    // Every kind of operation is refused at once while the first one runs; nothing else is started or logged.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    // Each refusal finishes with the same text and without waiting for the first run to end.
    QCOMPARE(AwaitTask(m_connection->Ping(Port)).Error(), busy);
    QCOMPARE(AwaitTask(m_connection->GetVariant(Port)).Error(), busy);
    QCOMPARE(AwaitTask(m_connection->GetVersion(Port)).Error(), busy);
    QCOMPARE(AwaitTask(m_connection->GetConfig(Port)).Error(), busy);
    QCOMPARE(AwaitTask(m_connection->UploadConfig(Port, folder.filePath("s.xml"))).Error(), busy);
    const auto refusedUpdate = AwaitTask(m_connection->UploadUpdate(Port, 0x01020107, folder.path(), 0x01020200));
    QVERIFY(!refusedUpdate.Success());
    QCOMPARE(refusedUpdate.Error(), busy);
    // No refusal reaches the log.
    QCOMPARE(logged.count(), 0);

    // Another port is served meanwhile.
    QVERIFY(AwaitTask(m_connection->Ping(other.Port())).Success());

    // Awaiting the first task now lets its single run finish. 0x01020107 is the headset's default
    // version, the same value as the first row of the version test.
    const auto version = AwaitTask(std::move(first));
    QVERIFY(version.Success());
    QCOMPARE(version.Data(), quint64(0x01020107));
    QVERIFY(!m_connection->IsBusy(Port));
    // Only the version run reached the headset; none of the refused calls did.
    QCOMPARE(m_root->Headset(Port).JournalCommands(), QStringList{"version"});

    QVERIFY(AwaitTask(m_connection->Ping(Port)).Success());
}

void TestDeviceConnection::portIsFreedWhenStepThrows()
{
    // The tool leaves a folder where the request file was, so deleting it after the run fails.
    QTemporaryDir scratch;
    // The script records the two file paths it is given for the read. It then replaces the first
    // of them with a folder that has a subfolder, so the later removal of that path fails.
    const StandInTool tool("echo \"$5\" > '" + QFile::encodeName(scratch.filePath("paths")) + "'; echo \"$6\" >> '" +
                           QFile::encodeName(scratch.filePath("paths")) + "'; rm -f \"$5\"; mkdir -p \"$5/x\"");
    bool thrown = false;
    try {
        // The failed removal escapes from the task as std::runtime_error instead of a failed
        // result.
        AwaitTask(m_connection->GetConfig(Port));
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    QVERIFY(thrown);
    // The port is released even though the task ended with an exception.
    QVERIFY(!m_connection->IsBusy(Port));

    const QStringList paths = QString::fromUtf8(ReadAll(scratch.filePath("paths"))).trimmed().split('\n');
    QCOMPARE(paths.size(), 2);
    // The first path is still the folder the script made, while the second file was removed
    // normally.
    QVERIFY(QFileInfo(paths.at(0)).isDir());
    QVERIFY(!QFileInfo::exists(paths.at(1)));
    // Removes the folder here, since the connection could not.
    QDir(paths.at(0)).removeRecursively();
}

void TestDeviceConnection::runLogAndDefaultHandler()
{
    // With this fault the headset answers ping on standard error only. The run line and the
    // tab-indented output line are still logged in that order.
    m_root->Headset(Port).AddFault(SimulatorFault::StderrOnly(QStringLiteral("ping")));
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    QVERIFY(AwaitTask(m_connection->Ping(Port)).Success());
    const QStringList expected = {"Run on port: /dev/ttyACM0 command: diag --rawcmd ping\n", "\tkalvodiag-cli: pong\n"};
    QCOMPARE(loggedLines(spy), expected);
}

void TestDeviceConnection::missingToolGivesMinusOne()
{
    const QByteArray previousPath = qgetenv("PATH");
    QTemporaryDir empty;
    // With only an empty folder on PATH the tool cannot start, and the exit code is reported as
    // -1.
    qputenv("PATH", QFile::encodeName(empty.path()));
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    const auto result = AwaitTask(m_connection->Ping(Port));
    // PATH is restored before any check, so a failing comparison cannot leave it broken for the
    // tests that follow.
    qputenv("PATH", previousPath);

    QVERIFY(!result.Success());
    QCOMPARE(result.Error(), QStringLiteral("No answer from /dev/ttyACM0 (exit -1)"));
    // The run is logged before its start fails, and no output line follows.
    const QStringList expected = {"Run on port: /dev/ttyACM0 command: diag --rawcmd ping\n",
                                  "Ping on /dev/ttyACM0 failed, exit -1.\n"};
    QCOMPARE(loggedLines(spy), expected);
}

void TestDeviceConnection::ping()
{
    QVERIFY(AwaitTask(m_connection->Ping(Port)).Success());
    // The Exit fault makes ping end with code 3 on this headset, and the error quotes that code.
    m_root->Headset(Port).AddFault(SimulatorFault::Exit(QStringLiteral("ping"), 3));
    const auto failed = AwaitTask(m_connection->Ping(Port));
    QVERIFY(!failed.Success());
    QCOMPARE(failed.Error(), QStringLiteral("No answer from /dev/ttyACM0 (exit 3)"));
    // A port that no headset answers on.
    QCOMPARE(AwaitTask(m_connection->Ping(QStringLiteral("COM9"))).Error(),
             QStringLiteral("No answer from COM9 (exit 3)"));
}

void TestDeviceConnection::variant_data()
{
    QTest::addColumn<QString>("variantText");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("success");
    QTest::addColumn<quint64>("variant");
    QTest::addColumn<int>("exitCode");

    // The faults for the variant query are keyed by this command text.
    const QString key = QStringLiteral("get hardware variant");
    const QString line10 = QStringLiteral("[board] DeviceVariant=0A000000");
    const QString zeroLine = QStringLiteral("Variant: BASEHW");
    using namespace SimulatorFault;

    QTest::newRow("supported") << "00000000" << QStringList{} << true << quint64(0) << 0;
    // The eight hex digits are read as four byte pairs, lowest byte first. So 0A000000 gives 10,
    // 00000001 gives 0x01000000, and 0aFf00c0 gives 0xC000FF0A in either letter case.
    QTest::newRow("lowest byte first") << "0A000000" << QStringList{} << true << quint64(10) << 0;
    QTest::newRow("highest byte last") << "00000001" << QStringList{} << true << quint64(0x01000000) << 0;
    QTest::newRow("either letter case") << "0aFf00c0" << QStringList{} << true << quint64(0xC000FF0A) << 0;
    // When several variant lines come, the later readable one wins. A BASEHW line counts as 0, so
    // the order of the two lines decides between 0 and 10.
    QTest::newRow("variant then zero line")
        << "" << QStringList{VariantLine(line10), VariantLine(zeroLine)} << true << quint64(0) << 0;
    QTest::newRow("zero line then variant")
        << "" << QStringList{VariantLine(zeroLine), VariantLine(line10)} << true << quint64(10) << 0;
    // All ones counts as no variant and fails, with exit code 0 in the message.
    QTest::newRow("all ones is no variant") << "FFFFFFFF" << QStringList{} << false << quint64(0) << 0;
    // The exit code is not checked when a variant line came, so the query succeeds with 10.
    // Without such a line the message carries the code 7.
    QTest::newRow("failed run with variant line")
        << "0A000000" << QStringList{Exit(key, 7)} << true << quint64(10) << 7;
    QTest::newRow("failed run without variant line")
        << "" << QStringList{VariantLine("nothing here"), Exit(key, 7)} << false << quint64(0) << 7;
    QTest::newRow("variant on stderr") << "0A000000" << QStringList{StderrOnly(key)} << true << quint64(10) << 0;
    // A line without the [board] part is not read.
    QTest::newRow("only one marker") << "" << QStringList{VariantLine("DeviceVariant=0A000000")} << false << quint64(0)
                                     << 0;
    // Both parts are present but no digits follow, so the line is too short to read.
    QTest::newRow("too short") << "" << QStringList{VariantLine("[board]DeviceVariant=")} << false << quint64(0) << 0;
    QTest::newRow("not a hex pair") << "" << QStringList{VariantLine("[board] DeviceVariant=0G000000")} << false
                                    << quint64(0) << 0;
    // A line with both parts but no readable pair leaves the earlier value of 10 in place.
    QTest::newRow("unreadable line keeps earlier value")
        << "" << QStringList{VariantLine(line10), VariantLine("[board] DeviceVariant=zz BASEHW")} << true << quint64(10)
        << 0;
}

void TestDeviceConnection::variant()
{
    QFETCH(QString, variantText);
    QFETCH(QStringList, faults);
    QFETCH(bool, success);
    QFETCH(quint64, variant);
    QFETCH(int, exitCode);

    SimulatedHeadset headset = m_root->Headset(Port);
    // Rows with empty text keep the headset's default and let their VariantLine faults supply the
    // lines.
    if (!variantText.isEmpty())
        headset.SetVariantText(variantText);
    headset.SetFaults(faults);
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    const auto result = AwaitTask(m_connection->GetVariant(Port));
    QCOMPARE(result.Success(), success);
    // A failed result still carries 0 as data, which is what the variant column expects for those
    // rows.
    QCOMPARE(result.Data(), variant);
    if (!success) {
        const QString message =
            QStringLiteral("The device on /dev/ttyACM0 reported no hardware variant (exit code %1)").arg(exitCode);
        QCOMPARE(result.Error(), message);
        // The failure message is also the last line logged.
        QCOMPARE(loggedLines(spy).last(), message + "\n");
    }
}

void TestDeviceConnection::variantLineWithTrailingWhiteSpace()
{
    // printf adds a space, a tab and a carriage return after the digits. These are ignored and the
    // value still reads as 10.
    const StandInTool tool("printf '[board] DeviceVariant=0A000000 \\t\\r\\n'");
    const auto result = AwaitTask(m_connection->GetVariant(Port));
    QVERIFY(result.Success());
    QCOMPARE(result.Data(), quint64(10));
}

void TestDeviceConnection::version_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("success");
    QTest::addColumn<quint64>("version");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("logged");

    using namespace SimulatorFault;
    QTest::newRow("version line") << QStringList{} << true << quint64(0x01020107) << QString() << QString();
    QTest::newRow("two version lines") << QStringList{VersionLine("FWVER v1.0.0.1"), VersionLine("x FWVER v1.2.3.4")}
                                       << true << quint64(0x01020304) << QString() << QString();
    // A marker followed by an unreadable number still succeeds, with Utils::InvalidVersion as
    // data.
    QTest::newRow("unreadable version") << QStringList{VersionLine("FWVER v1.2")} << true << Utils::InvalidVersion
                                        << QString() << QString();
    // The marker must be upper-case FWVER; a lower-case one counts as no version line.
    QTest::newRow("marker is case-sensitive") << QStringList{VersionLine("fwver v1.2.3.4")} << false << quint64(0)
                                              << "No version line came from: /dev/ttyACM0."
                                              << "No version line came from: /dev/ttyACM0.";
    QTest::newRow("no version line") << QStringList{VersionLine("")} << false << quint64(0)
                                     << "No version line came from: /dev/ttyACM0."
                                     << "No version line came from: /dev/ttyACM0.";
    // For a failed run the returned error and the logged line differ in wording, but both carry
    // the exit code.
    QTest::newRow("failed run") << QStringList{Exit("version", 5)} << false << quint64(0)
                                << "Cannot read version of /dev/ttyACM0 (5)."
                                << "Version query on /dev/ttyACM0 ended: 5";
}

void TestDeviceConnection::version()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, success);
    QFETCH(quint64, version);
    QFETCH(QString, error);
    QFETCH(QString, logged);

    m_root->Headset(Port).SetFaults(faults);
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    const auto result = AwaitTask(m_connection->GetVersion(Port));
    QCOMPARE(result.Success(), success);
    QCOMPARE(result.Data(), version);
    QCOMPARE(result.Error(), error);
    // The logged line is compared on its own because it can differ from the returned error, as in
    // the failed-run row.
    if (!success)
        QCOMPARE(loggedLines(spy).last(), logged + "\n");
}

void TestDeviceConnection::settingsReadFiles()
{
    SimulatedHeadset headset = m_root->Headset(Port);
    const QByteArray document = "<?xml version=\"1.0\"?>\n<settings/>\n";
    headset.SetSettingsDocument(document);

    // The read returns the path of a file that holds the document the headset sent.
    const auto result = AwaitTask(m_connection->GetConfig(Port));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QCOMPARE(ReadAll(result.Data()), document);

    const QList<SimulatorRun> runs = headset.Journal();
    QCOMPARE(runs.size(), 1);
    const QStringList arguments = runs.first().arguments;
    // readcfg gets four arguments: the command, the schema found relative to the application
    // folder, a request file and the output file.
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments.at(0), QStringLiteral("readcfg"));
    QCOMPARE(arguments.at(1), QCoreApplication::applicationDirPath() + "/../resources/settingschema/DeviceConfig.xsd");
    // The request file is gone once the read ends.
    QVERIFY(!QFileInfo::exists(arguments.at(2)));
    // The output file is the path that was returned, and it is left to the caller, so the test
    // deletes it.
    QCOMPARE(arguments.at(3), result.Data());
    QVERIFY(QFile::remove(result.Data()));
}

void TestDeviceConnection::settingsReadFailureRemovesBothFiles()
{
    SimulatedHeadset headset = m_root->Headset(Port);
    headset.SetSettingsDocument("<settings/>");
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("readcfg"), 4));

    const auto result = AwaitTask(m_connection->GetConfig(Port));
    QVERIFY(!result.Success());
    // On failure both temporary files are removed and the data is an empty path.
    QCOMPARE(result.Error(), QStringLiteral("Reading the settings of /dev/ttyACM0 failed, code 4"));
    QVERIFY(result.Data().isEmpty());
    const QStringList arguments = headset.Journal().first().arguments;
    QCOMPARE(arguments.size(), 4);
    QVERIFY(!QFileInfo::exists(arguments.at(2)));
    QVERIFY(!QFileInfo::exists(arguments.at(3)));
}

void TestDeviceConnection::settingsReadPreparationFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // after the fixed text; <folder> stands for the folder TMPDIR names

    // The rows come from SmallFileSystem. Each names a kind of unusable folder and gives the end
    // of the expected reason.
    TestSupport::SmallFileSystem::AddUnusableTemporaryFolderRows();
}

void TestDeviceConnection::settingsReadPreparationFails()
{
    namespace SmallFileSystem = TestSupport::SmallFileSystem;
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    // Kinds other than 'file' and 'full' leave this path pointing at nothing. 'file' puts a plain
    // file at that name, and 'full' swaps in the small file system after filling it.
    QString folder = scratch.filePath(QStringLiteral("system"));
    if (kind == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "full") {
        if (SmallFileSystem::Path().isEmpty())
            QSKIP(qPrintable(SmallFileSystem::WhyMissing()));
        folder = SmallFileSystem::Path();
        QVERIFY(SmallFileSystem::FillLeaving(0));
    }
    // Anything written where it does not belong would land in the current folder.
    const QString previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(scratch.path()));
    // TMPDIR is saved as either set or unset, so a variable that was unset is unset again rather
    // than set to empty.
    const std::optional<QByteArray> previous =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    // Points temporary files at the unusable folder, where the read has to create its files.
    qputenv("TMPDIR", QFile::encodeName(folder));
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    const auto result = AwaitTask(m_connection->GetConfig(Port));
    // The environment and the current folder are restored before any check can fail and return
    // early.
    if (previous)
        qputenv("TMPDIR", *previous);
    else
        qunsetenv("TMPDIR");
    QDir::setCurrent(previousCurrent);
    QStringList leftInSmallFileSystem;
    // The small file system is listed and emptied before the checks, so a failure cannot leave it
    // full for later tests.
    if (kind == "full") {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            leftInSmallFileSystem << QFileInfo(files.next()).fileName();
        SmallFileSystem::Empty();
    }

    const QString prefix = QStringLiteral("Cannot prepare the files for reading the settings: ");
    QVERIFY(!result.Success());
    // For the 'full' row only the start and end of the message are fixed. The other rows must
    // match exactly, with <folder> replaced by the real path.
    if (kind == "full")
        QVERIFY2(result.Error().startsWith(prefix) && result.Error().endsWith(reason), qPrintable(result.Error()));
    else
        QCOMPARE(result.Error(), prefix + QString(reason).replace(QStringLiteral("<folder>"), folder));
    // Logged once, and nothing is run or left behind.
    QCOMPARE(loggedLines(spy), QStringList{result.Error() + "\n"});
    // The tool was never run.
    QVERIFY(m_root->Headset(Port).Journal().isEmpty());
    QVERIFY(!m_connection->IsBusy(Port));
    // Nothing appeared in scratch except, for the 'file' row, the blocking file the test made
    // itself.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             kind == "file" ? QStringList{QStringLiteral("system")} : QStringList());
    QCOMPARE(leftInSmallFileSystem, kind == "full" ? QStringList{QStringLiteral("filler")} : QStringList());
}

void TestDeviceConnection::settingsRequestFileContent()
{
    QTemporaryDir scratch;
    const QByteArray copy = QFile::encodeName(scratch.filePath("request"));
    // The script copies its fifth argument, the request file, and records that file's path, since
    // the file is removed after the run.
    const StandInTool tool("cp \"$5\" '" + copy + "'; echo \"$5\" > '" + copy + ".path'");
    const auto result = AwaitTask(m_connection->GetConfig(Port));
    QVERIFY(result.Success());
    QVERIFY(QFile::remove(result.Data()));

    // The request holds the six group names, one per line, with no trailing newline.
    QCOMPARE(DeviceConfig::GroupNames.size(), 6);
    QCOMPARE(ReadAll(copy), DeviceConfig::GroupNames.join('\n').toUtf8());
    const QString requestPath = QString::fromUtf8(ReadAll(copy + ".path")).trimmed();
    // The request file lived under the temporary folder and was removed after the run.
    QVERIFY(requestPath.startsWith(QDir::tempPath()));
    QVERIFY(!QFileInfo::exists(requestPath));
}

void TestDeviceConnection::settingsWriteStopsAtFirstFailure_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("error");

    // The runs column counts how many of the three commands reached the headset before a failure
    // stopped the upload. Each step has its own error text.
    QTest::newRow("upload start fails") << QStringList{SimulatorFault::Exit("cfgupload begin", 3)} << 1
                                        << "Cannot start the settings upload to /dev/ttyACM0, code 3";
    QTest::newRow("write fails") << QStringList{SimulatorFault::Exit("writecfg", 6)} << 2
                                 << "Writing the settings to /dev/ttyACM0 failed, the device tool returned 6";
    // The writecfg fault exits with 0, so only the end step fails.
    QTest::newRow("upload end fails") << QStringList{SimulatorFault::Exit("writecfg", 0),
                                                     SimulatorFault::Exit("cfg-end", 2)}
                                      << 3 << "Cannot end the settings upload on /dev/ttyACM0 (2)";
}

void TestDeviceConnection::settingsWriteStopsAtFirstFailure()
{
    QFETCH(QStringList, faults);
    QFETCH(int, runs);
    QFETCH(QString, error);

    SimulatedHeadset headset = m_root->Headset(Port);
    headset.SetFaults(faults);
    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("settings.xml"));
    // A default DeviceConfig saved to disk gives a document to upload.
    DeviceConfig().SaveXML(settings);

    const auto result = AwaitTask(m_connection->UploadConfig(Port, settings));
    QVERIFY(!result.Success());
    QCOMPARE(result.Error(), error);
    // An upload runs begin, then writecfg with the schema and the file, then cfg-end. mid keeps
    // only the commands expected to have run.
    const QStringList expected = QStringList{"diag --rawcmd cfgupload begin",
                                             "writecfg " + QCoreApplication::applicationDirPath() +
                                                 "/../resources/settingschema/DeviceConfig.xsd " + settings,
                                             "cfg-end"}
                                     .mid(0, runs);
    QCOMPARE(headset.JournalCommands(), expected);
    // The settings file belongs to the caller and stays after a failed upload.
    QVERIFY(QFileInfo::exists(settings));
}

void TestDeviceConnection::settingsWriteAndReadBack()
{
    // The device tool checks the document against the schema that ships with the program.
    SimulatedHeadset headset = m_root->Headset(Port);
    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("settings.xml"));
    DeviceConfig().SaveXML(settings);

    const auto written = AwaitTask(m_connection->UploadConfig(Port, settings));
    QVERIFY2(written.Success(), qPrintable(written.Error()));
    // All three runs took place, and the headset now holds exactly the bytes of the file.
    QCOMPARE(headset.JournalCommands().size(), 3);
    QCOMPARE(headset.SettingsDocument(), ReadAll(settings));
    QVERIFY(QFileInfo::exists(settings));

    const auto read = AwaitTask(m_connection->GetConfig(Port));
    QVERIFY2(read.Success(), qPrintable(read.Error()));
    // The document read back parses as a DeviceConfig.
    QVERIFY(DeviceConfig::FromXML(read.Data()).Success());
    QVERIFY(QFile::remove(read.Data()));

    // A document the schema refuses is not written.
    QFile broken(settings);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // An element the schema does not allow.
    broken.write("<settings><unknown/></settings>");
    broken.close();
    const auto refused = AwaitTask(m_connection->UploadConfig(Port, settings));
    QVERIFY(!refused.Success());
    QVERIFY(refused.Error().startsWith("Writing the settings to /dev/ttyACM0 failed, the device tool returned "));
    // After the refusal the headset keeps its previous document.
    QVERIFY(headset.SettingsDocument() != ReadAll(settings));
}

void TestDeviceConnection::queriesTimeOut_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("error");

    using namespace SimulatorFault;
    const QString variantKey = QStringLiteral("get hardware variant");
    // Each fault keeps its run going past the time-out, so the exit code becomes -1. The Linger
    // rows also leave helper processes that the stop has to reach.
    QTest::newRow("ping") << "ping" << QStringList{Hang("ping")} << "No answer from /dev/ttyACM0 (exit -1)";
    QTest::newRow("ping, helper left behind")
        << "ping" << QStringList{Linger("ping")} << "No answer from /dev/ttyACM0 (exit -1)";
    QTest::newRow("variant, no variant line")
        << "variant" << QStringList{VariantLine("busy"), Hang(variantKey)}
        << "The device on /dev/ttyACM0 reported no hardware variant (exit code -1)";
    // The variant query never tests its exit code: a variant line that came before the time-out counts.
    QTest::newRow("variant line before the time-out") << "variant" << QStringList{Hang(variantKey)} << QString();
    // The version query reports the -1 of the stopped run in its error.
    QTest::newRow("version") << "version" << QStringList{Hang("version")}
                             << "Cannot read version of /dev/ttyACM0 (-1).";
    QTest::newRow("settings read") << "settings" << QStringList{Linger("readcfg")}
                                   << "Reading the settings of /dev/ttyACM0 failed, code -1";
}

void TestDeviceConnection::queriesTimeOut()
{
    QFETCH(QString, query);
    QFETCH(QStringList, faults);
    QFETCH(QString, error);

    SimulatedHeadset headset = m_root->Headset(Port);
    headset.SetSettingsDocument("<settings/>");
    headset.SetFaults(faults);
    // Long enough for a sanitized simulator on a busy machine to reach its fault.
    m_connection->SetQueryTimeout(std::chrono::milliseconds(2000));
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);

    // Each query's result is reduced to a plain success or error, so one comparison covers all
    // four queries.
    Utils::Result<> result = Utils::Result<>::Ok();
    if (query == QLatin1String("ping")) {
        result = AwaitTask(m_connection->Ping(Port));
    } else if (query == QLatin1String("variant")) {
        const auto variant = AwaitTask(m_connection->GetVariant(Port));
        result = variant.Success() ? Utils::Result<>::Ok() : Utils::Result<>::Fail(variant.Error());
    } else if (query == QLatin1String("version")) {
        const auto version = AwaitTask(m_connection->GetVersion(Port));
        result = version.Success() ? Utils::Result<>::Ok() : Utils::Result<>::Fail(version.Error());
    } else {
        const auto settings = AwaitTask(m_connection->GetConfig(Port));
        result = settings.Success() ? Utils::Result<>::Ok() : Utils::Result<>::Fail(settings.Error());
        // Neither of the read's temporary files stays behind.
        const QList<SimulatorRun> journal = headset.Journal();
        QCOMPARE(journal.size(), 1);
        QVERIFY(!QFileInfo::exists(journal.first().arguments.at(2)));
        QVERIFY(!QFileInfo::exists(journal.first().arguments.at(3)));
    }
    // A null error column means the row expects success.
    QCOMPARE(result.Success(), error.isNull());
    if (!error.isNull())
        QCOMPARE(result.Error(), error);
    // The stop is logged exactly once and names the configured 2000 ms.
    QCOMPARE(loggedLines(spy).filter(QStringLiteral("No end within 2000 ms: stopped kalvodiag-cli")).size(), 1);
    // The port is free again, and the helpers the run left behind are gone with it.
    QVERIFY(!m_connection->IsBusy(Port));
    // Helpers may take a moment to end after being stopped, so each one is polled until it is
    // gone.
    for (const qint64 pid : headset.Helpers())
        QTRY_VERIFY2(ProcessGone(pid), qPrintable(QString::number(pid)));
}

void TestDeviceConnection::settingsWriteHasNoTimeOut()
{
    // Each of the write's three runs takes longer than a query may.
    const StandInTool slow("sleep 0.5; exit 0");
    // With a 100 ms time-out, each half-second run would be stopped if query time-outs applied to
    // uploads.
    m_connection->SetQueryTimeout(std::chrono::milliseconds(100));
    QSignalSpy spy(Logger::GetLogger(), &Logger::LogEvent);
    // The script ignores its arguments, so even a settings path that does not exist succeeds. What
    // is checked is that no time-out was logged.
    QVERIFY(AwaitTask(m_connection->UploadConfig(Port, QStringLiteral("/nonexistent/settings.xml"))).Success());
    QVERIFY(loggedLines(spy).filter(QStringLiteral("No end within")).isEmpty());
}

// Runs the tests under a QCoreApplication, after calling initMain first.
QTEST_GUILESS_MAIN(TestDeviceConnection)
#include "tst_device_connection.moc"
