/*
 * Tests the updater's settings upload to a simulated headset on one port, and the reset that
 * raises the stored settings again. Each test gets a fresh rig root, temporary folder, updater and
 * attached headset from init. Cleanup detaches the headset, then requires the rig to end with
 * nothing left over. Tests run the upload through write, which waits for the updater's coroutine.
 * They then compare the recorder's front-end lines, the logged error and the headset's journal of
 * tool runs. Failures come from simulator faults, a port held by another query, TMPDIR pointed at
 * an unusable folder, or a device whose settings were dropped.
 */
#include "await_task.h"
#include "config/device_config.h"
#include "connection/device_connection.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "small_file_system.h"
#include "test_data.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace TestSupport;
using namespace UpdaterTest;

namespace {

// The single port the headset is attached on; resetConfig rows that name another port, or this one
// in upper case, expect no match.
const QString Port = QStringLiteral("/dev/ttyACM0");

// The stored settings with three values changed as a page would change them.
ConfigUIState editedState()
{
    // Starting from the stored settings means only the three edited fields differ, so the
    // read-back comparison shows that exactly these edits arrived.
    ConfigUIState state = StoredSettingsState();
    // Steps the language through 0, 1 and 2 and wraps, so a stored 2 becomes 0; for any stored
    // value in that range the result differs.
    state.VoicePromptLanguage = (state.VoicePromptLanguage + 1) % 3;
    state.BTVolumePromptsActive = !state.BTVolumePromptsActive;
    state.SpeechActivationEnabled = !state.SpeechActivationEnabled;
    return state;
}

// Every failed upload ends with these lines: the bar reset on the port, then status 19.
QStringList failedLines()
{
    return Line::BarReset(Port) << Line::Status(Port, 19);
}

} // namespace

class TestSettingsWrite : public QObject
{
    Q_OBJECT

public:
    // QTEST_GUILESS_MAIN calls initMain before the application object exists, so the small file
    // system is mounted once per process; rows that need it skip when its path is empty.
    static void initMain() { SmallFileSystem::Mount(); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writeSucceeds();
    void deviceToolRefuses_data();
    void deviceToolRefuses();
    void portBusyInDeviceLink();
    void settingsFileCannotBeMade_data();
    void settingsFileCannotBeMade();
    void resetConfig_data();
    void resetConfig();

private:
    Utils::Result<> write(const QString &port);

    UpdaterRig m_rig;
    std::optional<SimulatedHeadset> m_headset;
};

void TestSettingsWrite::initTestCase()
{
    m_rig.StartRun(UpdaterRig::SoftwareLine);
}

void TestSettingsWrite::init()
{
    // A failed root stops the test function before an updater or headset exists.
    QVERIFY(m_rig.MakeRoot());
    m_rig.MakeTemp();
    m_rig.MakeUpdater();
    // Kept in an optional so that cleanup can destroy the headset before EndTest checks the rig.
    m_headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
}

void TestSettingsWrite::cleanup()
{
    m_headset.reset();
    // The settings file is gone on every path.
    QCOMPARE(m_rig.EndTest(), QStringList());
}

Utils::Result<> TestSettingsWrite::write(const QString &port)
{
    // Looks the device up on every call, so a Config reset by the test reaches the upload;
    // AwaitTask blocks until the coroutine finishes.
    return AwaitTask(m_rig.updater->uploadConfig_UploadConfig(m_rig.updater->getDeviceByComPort(port)));
}

void TestSettingsWrite::writeSucceeds()
{
    const ConfigUIState edited = editedState();
    // Loads the edited state into the device's config the way a page would; without this the
    // upload would write the stored values unchanged.
    QVERIFY(m_rig.updater->getDeviceByComPort(Port)->Config->ReadFromUI(edited).Success());

    const Utils::Result<> result = write(Port);

    QVERIFY2(result.Success(), qPrintable(result.Error()));
    // The page is filled from what was written, then the bar is full and the status says so.
    QCOMPARE(m_rig.recorder->lines(),
             QStringList({Line::PortOnly("SetProgressBarSpinning", Port), Line::Status(Port, 20),
                          Line::Config(Port, edited), Line::PortOnly("SetProgressBarContinious", Port),
                          Line::Maximum(Port, 100), Line::Value(Port, 100), Line::Status(Port, 21)}));
    // Reading back the headset's settings document yields the edited state, so the file the tool
    // received held the edits.
    QCOMPARE(SettingsState(m_headset->SettingsDocument()), edited);
    // The tool read a file from the run's folder under the temporary folder that is gone now.
    const QList<SimulatorRun> runs = m_headset->Journal();
    // Of the three tool runs, the second is writecfg, whose last argument is the path of the
    // settings file it read.
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs.at(1).arguments.first(), QStringLiteral("writecfg"));
    const QString written = runs.at(1).arguments.last();
    // The file sat directly in the run folder, whose parent is the rig's temporary folder compared
    // in canonical form; it no longer exists after the upload.
    QCOMPARE(QFileInfo(written).path(), TemporaryFolder::RunFolder().Data());
    QCOMPARE(QFileInfo(QFileInfo(written).path()).path(), QFileInfo(m_rig.temp->Path()).canonicalFilePath());
    QVERIFY(!QFileInfo::exists(written));
}

void TestSettingsWrite::deviceToolRefuses_data()
{
    // The faults to inject, the error text that follows the fixed prefix, and how many tool runs
    // the journal should hold.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("runs");

    // The simulator's exit rule lets the write itself happen first; only the exit code tells of the refusal.
    QTest::newRow("write refused") << QStringList{SimulatorFault::Exit("writecfg", 5)}
                                   << "Writing the settings to " + Port + " failed, the device tool returned 5" << 2;
    // A refused upload start stops after one run, while the writecfg rows reach a second run.
    QTest::newRow("upload start fails") << QStringList{SimulatorFault::Exit("cfgupload begin", 3)}
                                        << "Cannot start the settings upload to " + Port + ", code 3" << 1;
    // A crashing tool is reported with the return value -1.
    QTest::newRow("tool crashes") << QStringList{SimulatorFault::Crash("writecfg")}
                                  << "Writing the settings to " + Port + " failed, the device tool returned -1" << 2;
}

void TestSettingsWrite::deviceToolRefuses()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, error);
    QFETCH(int, runs);
    m_headset->SetFaults(faults);
    // The spy is attached just before the upload, so its last entry is the failure line.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    const Utils::Result<> result = write(Port);

    const QString message = "Settings upload failed: " + error;
    QCOMPARE(result.Success(), false);
    QCOMPARE(result.Error(), message);
    // The logger receives the same message as the result, with a newline added.
    QCOMPARE(logged.last().at(0).toString(), message + "\n");
    QCOMPARE(m_rig.recorder->lines(),
             QStringList({Line::PortOnly("SetProgressBarSpinning", Port), Line::Status(Port, 20)}) + failedLines());
    QCOMPARE(m_headset->Journal().size(), runs);
}

void TestSettingsWrite::portBusyInDeviceLink()
{
    // The version query is started but not yet awaited, so it holds the port while the upload asks
    // for it.
    QCoro::Task<Utils::Result<quint64>> query = DeviceConnection::GetConnection()->GetVersion(Port);

    const Utils::Result<> result = write(Port);

    QCOMPARE(result.Error(), "Settings upload failed: Refused: port " + Port + " is busy.");
    QCOMPARE(m_rig.recorder->lines(),
             QStringList({Line::PortOnly("SetProgressBarSpinning", Port), Line::Status(Port, 20)}) + failedLines());
    // The held query still completes, and the journal shows only its own run: the upload never
    // reached the tool.
    QVERIFY(AwaitTask(std::move(query)).Success());
    QCOMPARE(m_headset->JournalCommands(), QStringList{QStringLiteral("version")});
}

void TestSettingsWrite::settingsFileCannotBeMade_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // after the fixed text; <folder> stands for the folder TMPDIR names

    // The shared rows supply the unusable-folder kinds and their reasons; this file adds a device
    // with no settings.
    TestSupport::SmallFileSystem::AddUnusableTemporaryFolderRows();
    QTest::newRow("settings never read") << "no settings" << QStringLiteral("no settings are known for the device");
}

void TestSettingsWrite::settingsFileCannotBeMade()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A folder called "system" under the rig's temporary folder that does not exist unless the
    // "file" row creates a plain file there.
    QString folder = QDir(m_rig.temp->Path()).filePath(QStringLiteral("system"));
    if (kind == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    } else if (kind == "full") {
        if (SmallFileSystem::Path().isEmpty())
            QSKIP(qPrintable(SmallFileSystem::WhyMissing()));
        folder = SmallFileSystem::Path();
        // Room for the run's folder and the file, but not for the whole document.
        QVERIFY(SmallFileSystem::FillLeaving(1024));
    } else if (kind == "no settings") {
        // Dropping the device's Config leaves no settings to write.
        m_rig.updater->getDeviceByComPort(Port)->Config.reset();
    }
    // Every kind except "no settings" points TMPDIR at the unusable folder.
    if (kind != "no settings")
        qputenv("TMPDIR", QFile::encodeName(folder));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    const Utils::Result<> result = write(Port);
    // TMPDIR is restored straight after the call, before any check can end the test early.
    qputenv("TMPDIR", QFile::encodeName(m_rig.temp->Path()));
    QStringList filesInSmallFileSystem;
    if (kind == "full") {
        // Lists every file, hidden ones included, before Empty clears the small file system, so
        // leftovers can still be checked afterwards.
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            filesInSmallFileSystem << QDir(folder).relativeFilePath(files.next());
        SmallFileSystem::Empty();
    } else if (kind == "file") {
        // Removes the blocking file so that EndTest finds the temporary folder clean.
        QVERIFY(QFile::remove(folder));
    }

    const QString prefix = QStringLiteral("Could not prepare the settings file: ");
    QVERIFY2(result.Error().startsWith(prefix), qPrintable(result.Error()));
    // For a full file system only the ending is checked; other kinds compare the whole message,
    // with <folder> replaced by the real path.
    if (kind == "full")
        QVERIFY2(result.Error().endsWith(QStringLiteral(": ") + reason), qPrintable(result.Error()));
    else
        QCOMPARE(result.Error(), prefix + QString(reason).replace(QStringLiteral("<folder>"), folder));
    QCOMPARE(logged.last().at(0).toString(), result.Error() + "\n");
    // Only the failure lines appear, with no spinning bar or status 20, because preparing the file
    // fails before progress starts.
    QCOMPARE(m_rig.recorder->lines(), failedLines());
    QVERIFY(m_headset->Journal().isEmpty());
    // No settings file was left, here or anywhere else.
    QCOMPARE(filesInSmallFileSystem, kind == "full" ? QStringList{QStringLiteral("filler")} : QStringList());
    // No file matching the settings-file pattern exists in the file-system root or the working
    // directory.
    const QStringList settingsFiles = {QStringLiteral("orba-settings-*")};
    QCOMPARE(QDir::root().entryList(settingsFiles, QDir::Files), QStringList());
    QCOMPARE(QDir::current().entryList(settingsFiles, QDir::Files), QStringList());
}

void TestSettingsWrite::resetConfig_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("settingsKnown");
    QTest::addColumn<bool>("raised");

    QTest::newRow("known device") << Port << true << true;
    QTest::newRow("settings never read") << Port << false << false;
    // The lookup is exact: an unknown port and the same port in upper case both raise nothing.
    QTest::newRow("unknown port") << QStringLiteral("/dev/ttyACM9") << true << false;
    QTest::newRow("port in another case") << Port.toUpper() << true << false;
}

void TestSettingsWrite::resetConfig()
{
    QFETCH(QString, port);
    QFETCH(bool, settingsKnown);
    QFETCH(bool, raised);
    // Always resets the device on Port, whichever port the row passes.
    if (!settingsKnown)
        m_rig.updater->getDeviceByComPort(Port)->Config.reset();

    // Complete when it returns: it has nothing to wait for.
    QCoro::Task<> reset = m_rig.updater->ResetConfig(port);
    // The task is complete as soon as ResetConfig returns, so no waiting is needed.
    QVERIFY(reset.isReady());

    // Only a known port whose device still has settings raises one Config line, carrying the
    // stored state.
    QCOMPARE(m_rig.recorder->lines(), raised ? QStringList{Line::Config(Port, StoredSettingsState())} : QStringList());
}

QTEST_GUILESS_MAIN(TestSettingsWrite)
#include "tst_settings_write.moc"
