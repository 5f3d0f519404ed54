#include "await_task.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "update_package_builder.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace TestSupport;
using namespace UpdaterTest;

// Registers the optional record type so it can serve as a data column and be read with QFETCH.
Q_DECLARE_METATYPE(std::optional<ConfigUIState>)

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");
// Log line prefixes the tests filter on; changed wording in the logged lines breaks these filters.
const QString WriteFailedText = QStringLiteral("Settings upload failed: ");
const QString RefusedText = QStringLiteral("A setting from the page was refused:");

// The stored settings with three values changed, all of them allowed.
ConfigUIState editedState()
{
    // Starts from the stored settings and changes three values: both flags are flipped and the
    // index switches between 0 and 1 (0 gives 1, 3 gives 0), so each value differs from the stored
    // one.
    ConfigUIState state = StoredSettingsState();
    state.BTVolumePromptsActive = !state.BTVolumePromptsActive;
    state.SpeechActivationEnabled = !state.SpeechActivationEnabled;
    state.MutedNotificationIntervalIndex = state.MutedNotificationIntervalIndex == 0 ? 1 : 0;
    return state;
}

QString portOnly(const QString &name)
{
    return Line::PortOnly(name, Port);
}

QStringList controls(bool enabled)
{
    // The expected pair of lines for the config and update controls, in that order.
    const QString flag = enabled ? QStringLiteral("true") : QStringLiteral("false");
    return {QStringLiteral("SetConfigControlsEnabled(%1, %2)").arg(Port, flag),
            QStringLiteral("SetUpdateControlsEnabled(%1, %2)").arg(Port, flag)};
}

int writes(const SimulatedHeadset &headset)
{
    // Counts the journal commands that contain writecfg, since filter matches substrings.
    return int(headset.JournalCommands().filter(QStringLiteral("writecfg")).size());
}

} // namespace

class TestSettingsUpload : public WorkflowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // In this order: the update service's offers only rise during a run.
    void writesWithoutOffer_data();
    void writesWithoutOffer();
    void refusedRecord();
    void unknownDeviceOrSettings();
    void writeRefusedAfterStoring();
    void equalOfferWritesAtOnce();
    void higherOfferUpdatesFirst();
    void failedUpdateWritesNothing();
    void toolKilled_data();
    void toolKilled();
    void readAgainFails_data();
    void readAgainFails();

private:
    void offer(const QString &version, const QString &path, const QList<PackageEntry> &package);
    QStringList lines() const { return m_rig.recorder->lines(); }
};

void TestSettingsUpload::offer(const QString &version, const QString &path, const QList<PackageEntry> &package)
{
    // Builds the package, reads its bytes back and serves them at path as the offer for version.
    m_rig.Offer(version, path, HttpAnswer::Ok(ReadAll(m_rig.WritePackage(package))));
}

void TestSettingsUpload::writesWithoutOffer_data()
{
    QTest::addColumn<std::optional<ConfigUIState>>("state");
    QTest::addColumn<ConfigUIState>("stored");

    // A record is written as given; with no record, the settings the updater holds are written
    // back as they are.
    QTest::newRow("edited record") << std::optional<ConfigUIState>(editedState()) << editedState();
    QTest::newRow("no record: the settings as held") << std::optional<ConfigUIState>() << StoredSettingsState();
}

void TestSettingsUpload::writesWithoutOffer()
{
    QFETCH(std::optional<ConfigUIState>, state);
    QFETCH(ConfigUIState, stored);

    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    AwaitTask(m_rig.updater->UploadConfig(Port, state));

    // The exact event order: controls off, spinner, status 20, the written settings, a full bar,
    // status 21, controls on, then UpdateUSB.
    QCOMPARE(lines(),
             (controls(false) +
              QStringList{Line::PortOnly(QStringLiteral("SetProgressBarSpinning"), Port), Line::Status(Port, 20),
                          Line::Config(Port, stored), Line::PortOnly(QStringLiteral("SetProgressBarContinious"), Port),
                          Line::Maximum(Port, 100), Line::Value(Port, 100), Line::Status(Port, 21)} +
              controls(true) + QStringList{QStringLiteral("UpdateUSB()")}));
    QCOMPARE(SettingsState(headset.SettingsDocument()), stored);
    // One write, and the headset's document now matches the expected record.
    QCOMPARE(writes(headset), 1);
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 100 of 100, status 21, update shown enabled, settings shown enabled"));
}

void TestSettingsUpload::refusedRecord()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    ConfigUIState refused = editedState();
    // Taken after the muted interval, which the record also changes.
    refused.LowBatteryNotificationIntervalIndex = 999;
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->UploadConfig(Port, refused));
    // The refusal only resets the bar and shows status 19, with no tool command run.
    QCOMPARE(lines(), (controls(false) + Line::BarReset(Port) + QStringList{Line::Status(Port, 19)} + controls(true)));
    QCOMPARE(headset.JournalCommands(), QStringList());
    // The refusal and its reason stand in the log beside the failure status.
    const QStringList refusals = LoggedLines(logged).filter(QRegularExpression(QStringLiteral("^") + RefusedText));
    QCOMPARE(refusals.size(), 1);
    // The line is longer than the prefix, so the refusal carries a reason.
    QVERIFY2(refusals.at(0).size() > RefusedText.size(), qPrintable(refusals.at(0)));

    // Nothing of the refused record stays: a reset shows what the headset holds.
    m_rig.recorder->clear();
    // A reset after the refusal still shows the stored settings, so the refused record was not
    // kept.
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(lines(), QStringList{Line::Config(Port, StoredSettingsState())});
}

void TestSettingsUpload::unknownDeviceOrSettings()
{
    // An unknown port emits nothing.
    AwaitTask(m_rig.updater->UploadConfig(QStringLiteral("/dev/ttyACM9"), editedState()));
    QCOMPARE(lines(), QStringList());

    SimulatedHeadset headset = m_rig.root->AddHeadset(Port);
    // A device whose settings could not be read in the pass gets no upload: nothing is emitted and
    // no command runs, and the journal is cleared first so the pass's own commands are not
    // counted.
    headset.AddFault(SimulatorFault::SettingsMissing());
    RunPass(*m_rig.updater, {Port});
    headset.ClearJournal();
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    QCOMPARE(lines(), QStringList());
    QCOMPARE(headset.JournalCommands(), QStringList());
}

void TestSettingsUpload::writeRefusedAfterStoring()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    // The simulator's exit rule lets the write itself happen: the headset holds the new settings.
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("writecfg"), 5));
    // The page is edited first, so afterwards it must still match what the headset holds.
    m_rig.page->Edit(Port, editedState());
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    const QStringList events = lines();
    // Status 20, then 19 for the failure; reading the device again adds no status.
    QCOMPARE(Statuses(events, Port), (QList<int>{20, 19}));
    // The headset is read again: its version and settings reach the page, the failure status stays.
    const QStringList reread = {portOnly(QStringLiteral("SetProgressBarSpinning")),
                                QStringLiteral("SetDeviceVersion(%1, v1.2.1.7)").arg(Port),
                                Line::Config(Port, editedState())};
    // The last 8 events: the 3 lines of the second read, the 2 lines of BarReset, the 2 control
    // lines and UpdateUSB.
    QCOMPARE(events.mid(events.size() - 8),
             (reread + Line::BarReset(Port) + controls(true) + QStringList{QStringLiteral("UpdateUSB()")}));
    const QStringList failures = LoggedLines(logged).filter(QRegularExpression(QStringLiteral("^") + WriteFailedText));
    // The write failure is logged twice with the same text.
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures.at(0), failures.at(1));
    QVERIFY(LoggedLines(logged).contains(QStringLiteral("Reading again what the device holds on ") + Port));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 100, status 19, update shown enabled, settings shown enabled"));
    QCOMPARE(SettingsState(headset.SettingsDocument()), editedState());
    // An empty result means the page agrees with the headset.
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

void TestSettingsUpload::equalOfferWritesAtOnce()
{
    // The offer equals the headset's version, so nothing is downloaded and the package's request
    // count stays 0.
    offer(QStringLiteral("v1.2.2.0"), QStringLiteral("/fw-1.2.2.0.zip"), FirmwareEntries());
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.2.0"));

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    QCOMPARE(Statuses(lines(), Port), (QList<int>{20, 21}));
    QCOMPARE(SettingsState(headset.SettingsDocument()), editedState());
    QCOMPARE(m_rig.service.Requests(QStringLiteral("/fw-1.2.2.0.zip")), 0);
}

void TestSettingsUpload::higherOfferUpdatesFirst()
{
    FirmwareContent content;
    content.imageVersion = QStringLiteral("v1.2.2.1");
    content.versionFile = "01020201\n";
    offer(QStringLiteral("v1.2.2.1"), QStringLiteral("/fw-1.2.2.1.zip"), FirmwareEntries(content));
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));

    // The firmware update holds busy: a USB pass meanwhile is dropped, so the device stays.
    std::optional<QCoro::Task<>> passDuringUpdate;
    // When the install status appears, a pass with no ports is started; it is dropped while the
    // update runs, so the device is not removed.
    connect(m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, this,
            [this, &passDuringUpdate](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                if (status == DeviceUpdater::StatusBarMessageEnum::InstallUpdate)
                    passDuringUpdate.emplace(m_rig.updater->OnUsbEvent({}));
            });
    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    QVERIFY(passDuringUpdate);
    // The dropped pass is awaited after the upload so that it has finished before the checks.
    AwaitTask(std::move(*passDuringUpdate));

    const QStringList events = lines();
    // Statuses 9 to 18 come from the update, then 20 and 21 twice, matching the two writes checked
    // below.
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 13, 15, 17, 18, 20, 21, 20, 21}));
    QCOMPARE(events.mid(0, 2), controls(false));
    QCOMPARE(events.mid(events.size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
    // Only the final UpdateUSB and no RemoveDevice, so the dropped pass left the device in place.
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("UpdateUSB"), QStringLiteral("RemoveDevice")}),
             QStringList{QStringLiteral("UpdateUSB()")});
    QCOMPARE(writes(headset), 2);
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.1"));
    QCOMPARE(SettingsState(headset.SettingsDocument()), editedState());
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 100 of 100, status 21, update shown enabled, settings shown enabled"));
}

void TestSettingsUpload::failedUpdateWritesNothing()
{
    FirmwareContent content;
    content.imageVersion = QStringLiteral("v1.2.2.2");
    content.versionFile = "01020202\n";
    offer(QStringLiteral("v1.2.2.2"), QStringLiteral("/fw-1.2.2.2.zip"), FirmwareEntries(content));
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    // The flash tool exits with 1, so the upload ends at status 14 and writes nothing.
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("flashapp-with-resources"), 1));

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 13, 15, 17, 14}));
    QCOMPARE(events.mid(events.size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
    QCOMPARE(writes(headset), 0);
    QCOMPARE(SettingsState(headset.SettingsDocument()), StoredSettingsState());
    // The image was stored before the tool failed: the page shows the firmware the headset runs now.
    QCOMPARE(headset.VersionText(), QStringLiteral("v1.2.2.2"));
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());

    // busy is clear again: the next pass is not dropped.
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}),
             QStringList{Line::PortOnly("RemoveDevice", Port)});
}

void TestSettingsUpload::toolKilled_data()
{
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("storedVersion");
    QTest::addColumn<bool>("settingsStored");
    QTest::addColumn<int>("status");

    using namespace SimulatorFault;
    // The offer of v1.2.2.2 stands from the tests before: a headset below it is updated first (short form).
    const QString current = QStringLiteral("v1.2.2.2");
    // A headset at current skips the update, and any kill ends at status 19; an older one is
    // updated first and ends at 14 when killed in the image or read-back step.
    const QString older = QStringLiteral("v1.2.1.7");
    // CrashBefore kills the tool before its command takes effect and Crash after it;
    // settingsStored is true only when the write has already stored the record.
    QTest::newRow("upload start, killed before") << current << CrashBefore("cfgupload begin") << current << false << 19;
    QTest::newRow("upload start, killed after") << current << Crash("cfgupload begin") << current << false << 19;
    QTest::newRow("write, killed before storing") << current << CrashBefore("writecfg") << current << false << 19;
    QTest::newRow("write, killed after storing") << current << Crash("writecfg") << current << true << 19;
    QTest::newRow("upload end, killed before") << current << CrashBefore("cfg-end") << current << true << 19;
    QTest::newRow("upload end, killed after") << current << Crash("cfg-end") << current << true << 19;
    QTest::newRow("image, killed before storing")
        << older << CrashBefore("flashapp-with-resources") << older << false << 14;
    // The image was stored before the kill, so the headset now runs current.
    QTest::newRow("image, killed after storing") << older << Crash("flashapp-with-resources") << current << false << 14;
    QTest::newRow("read-back, killed before") << older << CrashBefore("version --readback") << current << false << 14;
    QTest::newRow("read-back, killed after") << older << Crash("version --readback") << current << false << 14;
    QTest::newRow("both writes after the update, killed before storing")
        << older << CrashBefore("writecfg") << current << false << 19;
    QTest::newRow("both writes after the update, killed after storing")
        << older << Crash("writecfg") << current << true << 19;
}

void TestSettingsUpload::toolKilled()
{
    QFETCH(QString, deviceVersion);
    QFETCH(QString, fault);
    QFETCH(QString, storedVersion);
    QFETCH(bool, settingsStored);
    QFETCH(int, status);

    SimulatedHeadset headset = m_rig.Attach(Port, deviceVersion);
    headset.AddFault(fault);
    m_rig.page->Edit(Port, editedState());

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    // Whatever step was killed, the checks below require bar 0, the expected status, both control
    // sets on, a final UpdateUSB, and a page that agrees with the headset.
    QCOMPARE(headset.VersionText(), storedVersion);
    QCOMPARE(SettingsState(headset.SettingsDocument()), settingsStored ? editedState() : StoredSettingsState());
    QCOMPARE(Statuses(lines(), Port).last(), status);
    QCOMPARE(lines().mid(lines().size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
    const QString page = m_rig.page->Describe(Port);
    QVERIFY2(page.startsWith(QStringLiteral("bar 0 of ")) &&
                 page.endsWith(QStringLiteral(", status %1, update shown enabled, settings shown enabled").arg(status)),
             qPrintable(page));
    QCOMPARE(m_rig.PageAgainstHeadset(headset), QString());
}

void TestSettingsUpload::readAgainFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("versionShown");

    // If the version read fails, the upload ends at status 4 with no version line; if the settings
    // read fails, it ends at status 7 with the version already shown.
    QTest::newRow("version unreadable") << SimulatorFault::Exit(QStringLiteral("version"), 1) << 4 << false;
    QTest::newRow("settings unreadable") << SimulatorFault::Exit(QStringLiteral("readcfg"), 4) << 7 << true;
}

void TestSettingsUpload::readAgainFails()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(bool, versionShown);

    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.2.2"));
    headset.SetFaults({SimulatorFault::Crash(QStringLiteral("writecfg")), fault});
    m_rig.page->Edit(Port, editedState());

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    // The read's failure status; the page and a reset show the settings held before the request.
    QCOMPARE(Statuses(lines(), Port), (QList<int>{20, 19, status}));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 100, status %1, update shown enabled, settings shown enabled").arg(status));
    QCOMPARE(lines().contains(QStringLiteral("SetDeviceVersion(%1, v1.2.2.2)").arg(Port)), versionShown);
    // The page keeps the edited record, while a reset shows the stored settings.
    QCOMPARE(m_rig.page->Settings(Port), editedState());
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(lines(), QStringList{Line::Config(Port, StoredSettingsState())});
}

QTEST_GUILESS_MAIN(TestSettingsUpload)
#include "tst_settings_upload.moc"
