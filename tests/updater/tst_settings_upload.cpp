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

Q_DECLARE_METATYPE(std::optional<ConfigUIState>)

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");
const QString WriteFailedText = QStringLiteral("Settings upload failed: ");

// The stored settings with three values changed, all of them allowed.
ConfigUIState editedState()
{
    ConfigUIState state = StoredSettingsState();
    state.BTVolumePromptsActive = !state.BTVolumePromptsActive;
    state.SpeechActivationEnabled = !state.SpeechActivationEnabled;
    state.MutedNotificationIntervalIndex = state.MutedNotificationIntervalIndex == 0 ? 1 : 0;
    return state;
}

QStringList controls(bool enabled)
{
    const QString flag = enabled ? QStringLiteral("true") : QStringLiteral("false");
    return {QStringLiteral("SetConfigControlsEnabled(%1, %2)").arg(Port, flag),
            QStringLiteral("SetUpdateControlsEnabled(%1, %2)").arg(Port, flag)};
}

int writes(const SimulatedHeadset &headset)
{
    return int(headset.JournalCommands().filter(QStringLiteral("writecfg")).size());
}

} // namespace

class TestSettingsUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // In this order: the update service's offers only rise during a run.
    void writesWithoutOffer_data();
    void writesWithoutOffer();
    void refusedRecord();
    void unknownDeviceOrSettings();
    void writeFailureRestoresSettings();
    void equalOfferWritesAtOnce();
    void higherOfferUpdatesFirst();
    void failedUpdateWritesNothing();

private:
    void offer(const QString &version, const QString &path, const QList<PackageEntry> &package);
    QStringList lines() const { return m_rig.recorder->lines(); }

    WorkflowRig m_rig;
};

void TestSettingsUpload::initTestCase()
{
    m_rig.StartRun();
}

void TestSettingsUpload::init()
{
    m_rig.StartTest();
}

void TestSettingsUpload::cleanup()
{
    // Nothing stays behind in the temporary folder but the downloaded packages.
    QCOMPARE(m_rig.EndTest(), QStringList());
}

void TestSettingsUpload::cleanupTestCase()
{
    m_rig.EndRun();
}

void TestSettingsUpload::offer(const QString &version, const QString &path, const QList<PackageEntry> &package)
{
    m_rig.Offer(version, path, HttpAnswer::Ok(ReadAll(m_rig.WritePackage(package))));
}

void TestSettingsUpload::writesWithoutOffer_data()
{
    QTest::addColumn<std::optional<ConfigUIState>>("state");
    QTest::addColumn<ConfigUIState>("stored");

    QTest::newRow("edited record") << std::optional<ConfigUIState>(editedState()) << editedState();
    QTest::newRow("no record: the settings as held") << std::optional<ConfigUIState>() << StoredSettingsState();
}

void TestSettingsUpload::writesWithoutOffer()
{
    QFETCH(std::optional<ConfigUIState>, state);
    QFETCH(ConfigUIState, stored);

    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    AwaitTask(m_rig.updater->UploadConfig(Port, state));

    QCOMPARE(lines(),
             (controls(false) +
              QStringList{Line::PortOnly(QStringLiteral("SetProgressBarSpinning"), Port), Line::Status(Port, 20),
                          Line::Config(Port, stored), Line::PortOnly(QStringLiteral("SetProgressBarContinious"), Port),
                          Line::Maximum(Port, 100), Line::Value(Port, 100), Line::Status(Port, 21)} +
              controls(true) + QStringList{QStringLiteral("UpdateUSB()")}));
    QCOMPARE(SettingsState(headset.SettingsDocument()), stored);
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

    AwaitTask(m_rig.updater->UploadConfig(Port, refused));
    QCOMPARE(lines(), (controls(false) + Line::BarReset(Port) + QStringList{Line::Status(Port, 19)} + controls(true)));
    QCOMPARE(headset.JournalCommands(), QStringList());

    // Nothing of the refused record stays: a reset shows what the headset holds.
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(lines(), QStringList{Line::Config(Port, StoredSettingsState())});
}

void TestSettingsUpload::unknownDeviceOrSettings()
{
    AwaitTask(m_rig.updater->UploadConfig(QStringLiteral("/dev/ttyACM9"), editedState()));
    QCOMPARE(lines(), QStringList());

    SimulatedHeadset headset = m_rig.root->AddHeadset(Port);
    headset.AddFault(SimulatorFault::SettingsMissing());
    RunPass(*m_rig.updater, {Port});
    headset.ClearJournal();
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    QCOMPARE(lines(), QStringList());
    QCOMPARE(headset.JournalCommands(), QStringList());
}

void TestSettingsUpload::writeFailureRestoresSettings()
{
    SimulatedHeadset headset = m_rig.Attach(Port, QStringLiteral("v1.2.1.7"));
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("writecfg"), 5));
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{20, 19}));
    QCOMPARE(events.mid(events.size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
    const QStringList failures = LoggedLines(logged).filter(QRegularExpression(QStringLiteral("^") + WriteFailedText));
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures.at(0), failures.at(1));
    QCOMPARE(m_rig.page->Describe(Port),
             QStringLiteral("bar 0 of 100, status 19, update shown enabled, settings shown enabled"));

    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(lines(), QStringList{Line::Config(Port, StoredSettingsState())});
}

void TestSettingsUpload::equalOfferWritesAtOnce()
{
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
    connect(m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, this,
            [this, &passDuringUpdate](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                if (status == DeviceUpdater::StatusBarMessageEnum::InstallUpdate)
                    passDuringUpdate.emplace(m_rig.updater->OnUsbEvent({}));
            });
    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    QVERIFY(passDuringUpdate);
    AwaitTask(std::move(*passDuringUpdate));

    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 13, 15, 17, 18, 20, 21, 20, 21}));
    QCOMPARE(events.mid(0, 2), controls(false));
    QCOMPARE(events.mid(events.size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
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
    headset.AddFault(SimulatorFault::Exit(QStringLiteral("flashapp-with-resources"), 1));

    AwaitTask(m_rig.updater->UploadConfig(Port, editedState()));
    const QStringList events = lines();
    QCOMPARE(Statuses(events, Port), (QList<int>{9, 11, 13, 15, 17, 14}));
    QCOMPARE(events.mid(events.size() - 3), controls(true) + QStringList{QStringLiteral("UpdateUSB()")});
    QCOMPARE(writes(headset), 0);
    QCOMPARE(SettingsState(headset.SettingsDocument()), StoredSettingsState());
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(lines(), QStringList{Line::Config(Port, StoredSettingsState())});

    // busy is clear again: the next pass is not dropped.
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("RemoveDevice")}),
             QStringList{Line::PortOnly("RemoveDevice", Port)});
}

QTEST_GUILESS_MAIN(TestSettingsUpload)
#include "tst_settings_upload.moc"
