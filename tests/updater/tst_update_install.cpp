/*
 * Drives the device updater end to end against a simulated headset on one port. Each run is
 * checked three ways: the result it returns, the lines a recorder captured from the page, and the
 * headset's own command journal and stored state. Each test attaches a headset at a version, arms
 * faults in it, writes an update package into the rig and awaits UpdateFromLocal or UpdateDevice.
 * The updateDevice tests first offer a package through the rig's update service. The checks expect
 * a run to open with both control groups disabled and close with them enabled again, followed by a
 * request for a USB pass.
 */
#include "await_task.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "update_package_builder.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace TestSupport;
using namespace UpdaterTest;
using Entries = QList<PackageEntry>;

namespace {

// Single port used for every attach, call and expected line, so all recorder lines of a test name
// it.
const QString Port = QStringLiteral("/dev/ttyACM0");
// Prefix of errors from unpacking; unpackingFails asserts it is 19 characters: ten for Extraction,
// a space, seven for failed:, a space.
const QString ExtractFailed = QStringLiteral("Extraction failed: ");
// Prefix of errors from the install steps; 15 characters: six for Update, a space, seven for
// failed:, a space.
const QString UpdateFailed = QStringLiteral("Update failed: ");

const QList<std::pair<QString, QStringList>> ThreeAndFour = {
    {QStringLiteral("en"), {QStringLiteral("1.wav"), QStringLiteral("2.wav"), QStringLiteral("3.ogg")}},
    {QStringLiteral("de"),
     {QStringLiteral("1.wav"), QStringLiteral("2.wav"), QStringLiteral("3.OGG"), QStringLiteral("4.wav")}}};

// With enabled false this gives SetConfigControlsEnabled(/dev/ttyACM0, false) and then
// SetUpdateControlsEnabled(/dev/ttyACM0, false); %1 takes Port in both lines and %2 the flag.
QString controls(bool enabled)
{
    const QString flag = enabled ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("SetConfigControlsEnabled(%1, %2)\nSetUpdateControlsEnabled(%1, %2)").arg(Port, flag);
}

// Lines that start a run: both control groups disabled, config first.
QStringList opening()
{
    return controls(false).split('\n');
}

// Lines that end a run: both groups enabled again, then the USB pass request. These are three
// lines, which is why tests compare the last three events against closing().
QStringList closing()
{
    return controls(true).split('\n') << QStringLiteral("UpdateUSB()");
}

QString portOnly(const char *name)
{
    return Line::PortOnly(QString::fromLatin1(name), Port);
}

// Inclusive range: countUp(1, 26) gives 26 values, and a from greater than to gives an empty list.
QList<int> countUp(int from, int to)
{
    QList<int> values;
    for (int value = from; value <= to; ++value)
        values << value;
    return values;
}

// The stored settings with two values changed.
ConfigUIState changedState()
{
    // Starting from the stored settings means any difference from StoredSettingsState comes only
    // from the two flips below.
    ConfigUIState state = StoredSettingsState();
    state.BTVolumePromptsActive = !state.BTVolumePromptsActive;
    // A 0 becomes 1 and any other index becomes 0, so the result always differs from the stored
    // index.
    state.AutoPowerOffIntervalIndex = state.AutoPowerOffIntervalIndex == 0 ? 1 : 0;
    return state;
}

// Bundles the image version, the raw version-file bytes and the prompt folders for a package.
// Prompts default to ThreeAndFour; passing {} gives a package with no prompts.
FirmwareContent firmware(const QString &version, const QByteArray &versionFile,
                         const QList<std::pair<QString, QStringList>> &prompts = ThreeAndFour)
{
    FirmwareContent content;
    content.imageVersion = version;
    content.versionFile = versionFile;
    content.promptFolders = prompts;
    return content;
}

} // namespace

// Qt Test runs these private slots in declaration order, and each _data slot feeds rows to the
// slot of the same name.
class TestUpdateInstall : public WorkflowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void unpackingFails_data();
    void unpackingFails();
    void installationFails_data();
    void installationFails();
    void installsWithSettingsHeld();
    void settingsWriteFailureKeepsSuccess();
    void installsWithoutSettingsHeld_data();
    void installsWithoutSettingsHeld();
    void failedInstallWithoutSettingsHeld();
    void emptyVersionFileTakesStagedForm();
    void workedExample();
    // In this order: the update service's offers only rise during a run.
    void updateDeviceSearchFails();
    void updateDeviceInstalls();
    void updateDeviceBrokenDownload();
    void toolKilled_data();
    void toolKilled();

private:
    // Takes all recorder lines captured so far at the moment of the call, so a copy held in events
    // does not see later lines.
    QStringList lines() const { return m_rig.recorder->lines(); }
};

void TestUpdateInstall::unpackingFails_data()
{
    // kind picks how the package path is prepared: missing writes nothing, random fills it with
    // noise, and package builds it from entries.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("reason"); // what follows the 19-character text

    // Generic reason expected when the archive reader rejects the file and for the bad version
    // line; the folder check gives its own reason.
    const QString unpacking = QStringLiteral("Unpacking the update package failed (");
    QTest::newRow("no such file") << "missing" << Entries{} << unpacking;
    QTest::newRow("not a ZIP archive") << "random" << Entries{} << unpacking;
    // A firmware-other/fwversion entry added to the default firmware entries gives the package two
    // firmware folders.
    QTest::newRow("two firmware folders")
        << "package" << (FirmwareEntries() << PackageEntry::File(QStringLiteral("firmware-other/fwversion"), "1\n"))
        << QStringLiteral("No single firmware folder in package");
    // The version file holds the dotted text instead of the eight hex digits that passing packages
    // use, so reading it fails.
    QTest::newRow("bad version line") << "package" << FirmwareEntries(firmware("v1.2.2.0", "1.2.2.0\n")) << unpacking;
}

void TestUpdateInstall::unpackingFails()
{
    QFETCH(QString, kind);
    QFETCH(Entries, entries);
    QFETCH(QString, reason);

    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.6"));
    // This path is never written unless kind says otherwise, which makes the missing case.
    QString package = m_rig.packages->filePath(QStringLiteral("missing.zip"));
    if (kind == "package") {
        package = m_rig.WritePackage(entries);
    } else if (kind == "random") {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A thousand random bytes, so the file exists but is not a readable archive.
        file.write(RandomBytes(1000));
    }
    // Catches log lines from here on; the last one must equal the returned error.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY(!result.Success());
    // The check uses startsWith because the reader's own detail follows the reason, as the open
    // parenthesis in the unpacking text shows.
    QVERIFY2(result.Error().startsWith(ExtractFailed + reason), qPrintable(result.Error()));
    QCOMPARE(ExtractFailed.size(), 19);
    QCOMPARE(LoggedLines(logged).last(), result.Error());
    // A failed unpack still spins, shows status 15, resets the bar, shows 16 and restores the
    // controls; no status 17 with a version appears.
    QCOMPARE(lines(), (opening() + QStringList{portOnly("SetProgressBarSpinning"), Line::Status(Port, 15)} +
                       Line::BarReset(Port) + QStringList{Line::Status(Port, 16)} + closing()));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 100, status 16, update shown enabled, settings shown enabled"));
    // The device is not touched, and a package that exists stays.
    QCOMPARE(headset.JournalCommands(), QStringList());
    // Only the missing case lacks a file afterwards, so a failed unpack leaves an existing package
    // in place.
    QCOMPARE(QFileInfo::exists(package), kind != "missing");
}

void TestUpdateInstall::installationFails_data()
{
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<QString>("updateVersion");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("steps"); // progress events before the failure
    QTest::addColumn<QString>("message");

    using namespace SimulatorFault;
    // Each row fails one install command. Later failures give larger step counts: prompt folder
    // 17, finish 18, second finish 19, read-back 20. The image row reaches 18 after two progress
    // lines.
    QTest::newRow("image transfer, after two progress lines")
        << "v1.2.1.6"
        << "v1.2.2.0" << QStringList{Progress(QStringLiteral("flashapp"), 2), Exit(QStringLiteral("flashapp"), 1)} << 18
        << QStringLiteral("Transferring the firmware to %1 failed with code 1.").arg(Port);
    QTest::newRow("a voice-prompt folder") << "v1.2.1.6"
                                           << "v1.2.2.0" << QStringList{Exit(QStringLiteral("vpstore:de"), 6)} << 17
                                           << QStringLiteral("Voice-prompt folder de failed, code 6.");
    QTest::newRow("single finish command")
        << "v1.2.1.6"
        << "v1.2.2.0" << QStringList{Exit(QStringLiteral("commit-firmware"), 3)} << 18
        << QStringLiteral("Finishing the installation on %1 failed with 3").arg(Port);
    QTest::newRow("second finish command")
        << "v1.2.1.6"
        << "v1.2.1.3" << QStringList{Exit(QStringLiteral("import-defaults"), 4)} << 19
        << QStringLiteral("Finishing the installation on %1 failed with 4").arg(Port);
    QTest::newRow("version read-back, short form")
        << "v1.2.1.7"
        << "v1.2.2.0" << QStringList{Exit(QStringLiteral("version --readback"), 2)} << 20
        << QStringLiteral("Reading back the version of %1 failed with code 2").arg(Port);
    // Here the read-back command succeeds, but its output holds no version line, so it fails at
    // the same point as the row above.
    QTest::newRow("read-back without a version line")
        << "v1.2.1.7"
        << "v1.2.2.0" << QStringList{ReadBackLine(QStringLiteral("no version here"))} << 20
        << QStringLiteral("Device %1 sent no version line at all.").arg(Port);
}

void TestUpdateInstall::installationFails()
{
    QFETCH(QString, deviceVersion);
    QFETCH(QString, updateVersion);
    QFETCH(QStringList, faults);
    QFETCH(int, steps);
    QFETCH(QString, message);

    SimulatedHeadset headset = m_rig.Attach(Port, deviceVersion);
    headset.SetFaults(faults);
    // The version file is the packed version in hex, left-padded with zeros to eight digits plus a
    // newline, the same form as the hand-written 01020200 files.
    const quint64 packed = Utils::VersionFromString(updateVersion);
    const QString package = m_rig.WritePackage(
        FirmwareEntries(firmware(updateVersion, QByteArray::number(packed, 16).rightJustified(8, '0') + "\n")));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY(!result.Success());
    // The whole error is the 15-character prefix plus the step's message, with nothing after it.
    QCOMPARE(result.Error(), UpdateFailed + message);
    QCOMPARE(UpdateFailed.size(), 15);
    // As the installation reported it, as the install step logged it, and with the failure text in front.
    QCOMPARE(LoggedLines(logged).count(message), 2);
    QVERIFY(LoggedLines(logged).contains(result.Error()));

    // Expected: the unpack lines, then status 17 with the version, a continuous bar with maximum
    // 38 starting at 0, and one value per progress event up to steps.
    QStringList expected = opening();
    expected << portOnly("SetProgressBarSpinning") << Line::Status(Port, 15) << Line::BarReset(Port)
             << Line::Status(Port, 17, updateVersion) << portOnly("SetProgressBarContinious") << Line::Maximum(Port, 38)
             << Line::Value(Port, 0);
    for (int step = 1; step <= steps; ++step)
        expected << Line::Value(Port, step);
    // After the failure the bar resets on both sides of status 14, the failure status.
    expected << Line::BarReset(Port) << Line::Status(Port, 14, updateVersion) << Line::BarReset(Port);
    // The headset is read again: the page shows the firmware it runs (the image was stored before each failure)
    // and its settings, and keeps the failure status.
    expected << portOnly("SetProgressBarSpinning")
             << QStringLiteral("SetDeviceVersion(%1, %2)").arg(Port, updateVersion)
             << Line::Config(Port, StoredSettingsState()) << Line::BarReset(Port) << closing();
    QCOMPARE(lines(), expected);
    QCOMPARE(headset.VersionText(), updateVersion);
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
    QCOMPARE(QFileInfo::exists(package), true);
}

void TestUpdateInstall::installsWithSettingsHeld()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.6"));
    // Five progress lines from the image transfer; with them the bar counts 1 to 26 under a
    // maximum of 38.
    headset.AddFault(SimulatorFault::Progress(QStringLiteral("flashapp"), 5));
    const QString package = m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.0", "01020200\n")));

    // A USB pass that arrives while the command runs is dropped; one after it is not.
    std::optional<QCoro::Task<>> passDuringInstall;
    connect(m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, this,
            [this, &passDuringInstall](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                // Starts a pass the moment the install status is shown, while the install command
                // runs. Its empty device list means that a pass that ran would remove Port.
                if (status == DeviceUpdater::StatusBarMessageEnum::InstallUpdate)
                    passDuringInstall.emplace(m_rig.updater->OnUsbEvent({}));
            });
    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    // Confirms InstallUpdate fired, so the drop check below has something to test.
    QVERIFY(passDuringInstall);
    // Lets the pass finish before the recorder is read.
    AwaitTask(std::move(*passDuringInstall));

    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{15, 17, 18, 20, 21}));
    // Two zeros, one value per step from 1 to 26, then 100 twice.
    QCOMPARE(BarValues(events, Port), (QList<int>{0, 0} + countUp(1, 26) + QList<int>{100, 100}));
    QVERIFY(events.contains(Line::Maximum(Port, 38)));
    QVERIFY(events.contains(Line::Status(Port, 18, QStringLiteral("v1.2.2.0"))));
    QVERIFY(events.contains(QStringLiteral("SetDeviceVersion(%1, v1.2.2.0)").arg(Port)));
    QVERIFY(events.contains(Line::Config(Port, StoredSettingsState())));
    // No RemoveDevice: the pass started during the install did nothing, though its empty list
    // would have removed Port.
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}), QStringList());
    QCOMPARE(events.mid(events.size() - 3), closing());
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 100 of 100, status 21, update shown enabled, settings shown enabled"));

    // The headset got the image and exactly the voice-prompt files, and its settings were written back.
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.0"));
    QCOMPARE(headset.VoicePromptFolders(), (QStringList{"de", "en"}));
    QCOMPARE(headset.VoicePromptFiles("de"), (QStringList{"1.wav", "2.wav", "3.OGG", "4.wav"}));
    QCOMPARE(headset.VoicePromptFiles("en"), (QStringList{"1.wav", "2.wav", "3.ogg"}));
    // Exactly one write-back of the held settings.
    QCOMPARE(headset.JournalCommands().filter(QStringLiteral("writecfg")).size(), 1);
    QVERIFY(QFileInfo::exists(package));

    // A pass after the run is carried out and removes the device, so the updater is free again
    // once the run ends.
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}), QStringList{portOnly("RemoveDevice")});
}

void TestUpdateInstall::settingsWriteFailureKeepsSuccess()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("writecfg"), 5));
    const QString package = m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.0", "01020200\n", {})));

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    const QStringList events = lines();
    // Status 19 replaces the final 21: the write-back failed, but the result is still success.
    QCOMPARE(Statuses(events, Port), (QList<int>{15, 17, 18, 20, 19}));
    // Short form without progress lines: 21 steps against 31; the last reset ends the read after the failed write.
    QCOMPARE(BarValues(events, Port), (QList<int>{0, 0} + countUp(1, 21) + QList<int>{100, 0, 0}));
    QVERIFY(events.contains(Line::Maximum(Port, 31)));
    QCOMPARE(events.mid(events.size() - 3), closing());
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.0"));
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

void TestUpdateInstall::installsWithoutSettingsHeld_data()
{
    QTest::addColumn<bool>("readable");

    QTest::newRow("settings read afterwards") << true;
    QTest::newRow("settings read fails afterwards") << false;
}

void TestUpdateInstall::installsWithoutSettingsHeld()
{
    QFETCH(bool, readable);

    // Attached with false, the case where no settings are held for the headset; it then starts
    // with no faults armed.
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"), false);
    headset.ClearFaults();
    // Only the readable row gives the headset a settings document to read after the install.
    if (readable)
        headset.SetSettingsDocument(StoredSettings());
    const QString package = m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.0", "01020200\n", {})));

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QCOMPARE(result.Success(), readable);
    const QStringList events = lines();
    // Without held settings the run ends on 6, then 8 when the read works or 7 when it fails,
    // instead of 20 and 21.
    QCOMPARE(Statuses(events, Port), (QList<int>{15, 17, 18, 6, readable ? 8 : 7}));
    QCOMPARE(events.contains(Line::Config(Port, StoredSettingsState())), readable);
    // Nothing is written back; a single settings read takes its place.
    QCOMPARE(headset.JournalCommands().filter(QStringLiteral("writecfg")), QStringList());
    QCOMPARE(headset.JournalCommands().filter(QStringLiteral("readcfg")).size(), 1);
    QCOMPARE(events.mid(events.size() - 3), closing());
}

void TestUpdateInstall::failedInstallWithoutSettingsHeld()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"), false);
    headset.ClearFaults();
    headset.SetSettingsDocument(StoredSettings());
    headset.AddFault(SimulatorFault::Crash(QStringLiteral("flashapp-with-resources")));
    const QString package = m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.0", "01020200\n", {})));

    QVERIFY(!AwaitTask(m_rig.updater->UpdateFromLocal(Port, package)).Success());
    // Reading the headset again brings its settings, so the settings controls come into view.
    QCOMPARE(Statuses(lines(), Port), (QList<int>{15, 17, 14}));
    QVERIFY(lines().contains(QStringLiteral("SetConfigControlsVisible(%1, true)").arg(Port)));
    // The short form's maximum of 31 remains, with the bar back at 0 after the failure.
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 31, status 14, update shown enabled, settings shown enabled"));
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

void TestUpdateInstall::emptyVersionFileTakesStagedForm()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    // Empty version file and a single en prompt.
    const QString package = m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.0", "", {{"en", {"1.wav"}}})));

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    const QStringList events = lines();
    QVERIFY(events.contains(Line::Status(Port, 17, QStringLiteral("v0.0.0.0"))));
    QVERIFY(events.contains(Line::Status(Port, 18, QStringLiteral("v0.0.0.0"))));
    const QStringList commands = headset.JournalCommands();
    // The journal shows the commands sent: the image, the en prompt folder, commit-legacyfw and
    // import-defaults.
    QVERIFY(commands.contains(QStringLiteral("flashapp firmware.kvximg")));
    QVERIFY(commands.contains(QStringLiteral("vpstore --prompts-folder=en en")));
    QVERIFY(commands.contains(QStringLiteral("diag --rawcmd commit-legacyfw")));
    QVERIFY(commands.contains(QStringLiteral("import-defaults --file content/setting/defaults.xml")));
}

void TestUpdateInstall::workedExample()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.6"));
    // The firmware folder is nested under a top folder whose name holds a space.
    const QString folder = QStringLiteral("ORBA 1.2.2.0/firmware-1.2.2.0/");
    const QString prompts = folder + QStringLiteral("content/prompts/");
    // Besides the firmware, the archive holds release notes, a non-prompt readme, an __MACOSX fork
    // of fwversion and an entry whose path climbs above its folder. The run must still succeed.
    const QString package = m_rig.WritePackage({
        PackageEntry::Folder("ORBA 1.2.2.0/"),
        PackageEntry::File("ORBA 1.2.2.0/Release notes.TXT", "notes"),
        PackageEntry::Folder(folder),
        PackageEntry::File(folder + "fwversion", "01020200\n"),
        PackageEntry::File(folder + "firmware.kvximg", "v1.2.2.0\nimage\n"),
        PackageEntry::File(prompts + "en/001.wav", "p"),
        PackageEntry::File(prompts + "en/002.wav", "p"),
        PackageEntry::File(prompts + "en/003.ogg", "p"),
        PackageEntry::File(prompts + "en/readme.md", "not a prompt"),
        PackageEntry::File(prompts + "de/001.wav", "p"),
        PackageEntry::File(prompts + "de/002.wav", "p"),
        PackageEntry::File(prompts + "de/003.wav", "p"),
        PackageEntry::File(prompts + "de/004.OGG", "p"),
        PackageEntry::File(folder + "content/setting/defaults.xml", "<defaults/>\n"),
        PackageEntry::File("__MACOSX/ORBA 1.2.2.0/firmware-1.2.2.0/._fwversion", "fork"),
        PackageEntry::File("../evil.sh", "escaped"),
    });

    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QVERIFY(lines().contains(Line::Maximum(Port, 38)));
    QVERIFY(headset.JournalCommands().contains(QStringLiteral("vpstore --prompts-folder=de de")));
    // readme.md is not stored, while 003.ogg and 004.OGG are.
    QCOMPARE(headset.VoicePromptFiles("en"), (QStringList{"001.wav", "002.wav", "003.ogg"}));
    QCOMPARE(headset.VoicePromptFiles("de"), (QStringList{"001.wav", "002.wav", "003.wav", "004.OGG"}));
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.0"));
    // No evil.sh appears at the top of the rig's temporary folder, so the climbing entry was not
    // written there.
    QVERIFY(!QFileInfo::exists(m_rig.temp->Path() + QStringLiteral("/evil.sh")));
}

void TestUpdateInstall::updateDeviceSearchFails()
{
    m_rig.Offer(QStringLiteral("v1.2.2.0"), QStringLiteral("/fw-1.2.2.0.zip"), HttpAnswer::Status(404));
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));

    AwaitTask(m_rig.updater->UpdateDevice(Port));
    const QStringList events = lines();
    // 9 and 11, then 12: the run stops before the unpack status 15, and the headset gets no
    // command.
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 12}));
    QCOMPARE(events.mid(0, 2), opening());
    QCOMPARE(events.mid(events.size() - 3), closing());
    QCOMPARE(headset.JournalCommands(), QStringList());
}

void TestUpdateInstall::updateDeviceInstalls()
{
    // The served body is the bytes of a real package file, so the fetched file unpacks and
    // installs v1.2.2.1.
    const QByteArray body = ReadAll(m_rig.WritePackage(FirmwareEntries(firmware("v1.2.2.1", "01020201\n"))));
    m_rig.Offer(QStringLiteral("v1.2.2.1"), QStringLiteral("/fw-1.2.2.1.zip"), HttpAnswer::Ok(body));
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));

    AwaitTask(m_rig.updater->UpdateDevice(Port));
    const QStringList events = lines();
    // 13 follows 11 on a good download, then the same statuses as a local install.
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 13, 15, 17, 18, 20, 21}));
    QCOMPARE(events.mid(0, 2), opening());
    QCOMPARE(events.mid(events.size() - 3), closing());
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.1"));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 100 of 100, status 21, update shown enabled, settings shown enabled"));
}

void TestUpdateInstall::updateDeviceBrokenDownload()
{
    // A 65536-byte random body whose answer is cut after 1000.
    HttpAnswer cut = HttpAnswer::Ok(RandomBytes(64 * 1024));
    cut.cutAfter = 1000;
    m_rig.Offer(QStringLiteral("v1.2.2.2"), QStringLiteral("/fw-1.2.2.2.zip"), cut);
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    // The error ends the fetch, not the command: it is logged and shown.
    AwaitTask(m_rig.updater->UpdateDevice(Port));
    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 12}));
    QCOMPARE(events.mid(events.size() - 3), closing());
    // Exactly one log line mentions the break.
    QCOMPARE(LoggedLines(logged).filter(QStringLiteral("broke off")).size(), 1);
    QCOMPARE(headset.JournalCommands(), QStringList());
    // busy was cleared on that path too: the next pass is not dropped.
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}), QStringList{portOnly("RemoveDevice")});
}

void TestUpdateInstall::toolKilled_data()
{
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<QString>("updateVersion");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("storedVersion");
    QTest::addColumn<bool>("settingsStored"); // the settings held for the headset were written back
    QTest::addColumn<int>("status");

    using namespace SimulatorFault;
    // Names for the three device versions the rows start from or install.
    const QString staged = QStringLiteral("v1.2.1.6");
    const QString current = QStringLiteral("v1.2.1.7");
    const QString update = QStringLiteral("v1.2.2.0");
    // CrashBefore kills the tool before it acts and Crash kills it after. Only a kill before an
    // image store leaves the old version on the headset.
    QTest::newRow("image, killed before storing")
        << staged << update << CrashBefore("flashapp") << staged << false << 14;
    QTest::newRow("image, killed after storing") << staged << update << Crash("flashapp") << update << false << 14;
    QTest::newRow("voice prompts, killed before")
        << staged << update << CrashBefore("vpstore:de") << update << false << 14;
    QTest::newRow("voice prompts, killed after") << staged << update << Crash("vpstore:de") << update << false << 14;
    QTest::newRow("finish, killed before")
        << staged << update << CrashBefore("commit-firmware") << update << false << 14;
    QTest::newRow("finish, killed after") << staged << update << Crash("commit-firmware") << update << false << 14;
    const QString older = QStringLiteral("v1.2.1.2");
    const QString oldUpdate = QStringLiteral("v1.2.1.3");
    QTest::newRow("second finish, killed before")
        << older << oldUpdate << CrashBefore("import-defaults") << oldUpdate << false << 14;
    QTest::newRow("second finish, killed after")
        << older << oldUpdate << Crash("import-defaults") << oldUpdate << false << 14;
    QTest::newRow("read-back, killed before")
        << staged << update << CrashBefore("version --readback") << update << false << 14;
    QTest::newRow("read-back, killed after")
        << staged << update << Crash("version --readback") << update << false << 14;
    QTest::newRow("image with resources, killed before storing")
        << current << update << CrashBefore("flashapp-with-resources") << current << false << 14;
    QTest::newRow("image with resources, killed after storing")
        << current << update << Crash("flashapp-with-resources") << update << false << 14;
    // Write-back rows end on 19 with success; only the kill after storing changes the headset's
    // settings.
    QTest::newRow("settings write-back, killed before storing")
        << current << update << CrashBefore("writecfg") << update << false << 19;
    QTest::newRow("settings write-back, killed after storing")
        << current << update << Crash("writecfg") << update << true << 19;
}

void TestUpdateInstall::toolKilled()
{
    QFETCH(QString, deviceVersion);
    QFETCH(QString, updateVersion);
    QFETCH(QString, fault);
    QFETCH(QString, storedVersion);
    QFETCH(bool, settingsStored);
    QFETCH(int, status);

    SimulatedHeadset headset = m_rig.Attach(Port, deviceVersion);
    // The headset's settings changed behind the program's back, so a write-back that stores shows.
    const QByteArray changed = SettingsDocument(changedState());
    headset.SetSettingsDocument(changed);
    headset.AddFault(fault);
    // Same eight-digit hex version file as in installationFails.
    const quint64 packed = Utils::VersionFromString(updateVersion);
    const QString package = m_rig.WritePackage(
        FirmwareEntries(firmware(updateVersion, QByteArray::number(packed, 16).rightJustified(8, '0') + "\n")));

    // A failed settings write-back does not fail the installation.
    const Utils::Result<> result = AwaitTask(m_rig.updater->UpdateFromLocal(Port, package));
    // Only the write-back rows, with status 19, count as success.
    QCOMPARE(result.Success(), status == 19);
    QCOMPARE(headset.VersionText(), storedVersion);
    // The document still equals changed unless the write-back stored the held settings over it.
    QCOMPARE(headset.SettingsDocument() == changed, !settingsStored);
    // The last status shown is 14 for a failed install or 19 for a failed write-back.
    QCOMPARE(Statuses(lines(), Port).last(), status);
    QCOMPARE(lines().mid(lines().size() - 3), closing());
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

// Builds main() for the test object without a GUI application.
QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_update_install.moc"
