/*
 * Drives DeviceUpdater through USB passes against simulated headsets and a simulated update
 * service, then compares the UI events it records, the page model, the commands each headset's
 * tool received and the log lines. initTestCase starts one run whose version list offers no
 * firmware. init gives each test a fresh root, temporary folder, updater and page. Each test sets
 * the list it needs, attaches headsets, calls RunPass with the ports present and checks the
 * results, and cleanup requires EndTest to report nothing left behind. Offers set by one test
 * persist for the later ones, which is why noFirmwareOffered is declared first.
 */
#include "api/api_connection.h"
#include "await_task.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "text/messages.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;
using namespace UpdaterTest;
using Common::Properties::messages;

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");
const QString OtherPort = QStringLiteral("/dev/ttyACM1");
// DeviceVersion equals Offered, so a headset at DeviceVersion is up to date and raises no
// new-firmware question.
const QString DeviceVersion = QStringLiteral("v1.2.1.7");
const QString Offered = QStringLiteral("v1.2.1.7");
// The software line offers the program's own version, so the start-up check stays quiet.
const QByteArray NoFirmwareList = "app v" ORBA_VERSION " https://updates.example/orba.pkg\n";
// OfferList keeps the same app line and adds one firmware line offering v1.2.1.7.
const QByteArray OfferList = NoFirmwareList + "v1.2.1.7 https://updates.example/fw-1.2.1.7.zip\n";

// The events of one port from the pass's AddDevice to status 8, as a headset that answers every step gives them.
QStringList connectedSequence(const QString &port, const QString &deviceVersion, const QString &available)
{
    // spinning and picture recur around each status, so they are built once and reused.
    const QString spinning = Line::PortOnly(QStringLiteral("SetProgressBarSpinning"), port);
    const QString picture = Line::PortOnly(QStringLiteral("SetPictureConnected"), port);
    const QString uiLine = Line::Config(port, StoredSettingsState());
    QStringList lines;
    lines << Line::PortOnly(QStringLiteral("AddDevice"), port);
    // Statuses 1, 3, 6 and 8 follow in that order; the first control flag turns true once both
    // versions are set, and all four turn true only at status 8.
    lines << spinning << Line::Status(port, 1) << picture << Line::Controls(port, false, false, false, false);
    lines << spinning << Line::Status(port, 3) << picture << Line::Controls(port, false, false, false, false);
    lines << picture << Line::Controls(port, false, false, false, false);
    lines << QStringLiteral("SetDeviceVersion(%1, %2)").arg(port, deviceVersion);
    lines << QStringLiteral("SetAvailableVersion(%1, %2)").arg(port, available);
    lines << spinning << Line::Status(port, 6) << picture << Line::Controls(port, true, false, false, false);
    // The bar ends at 100 of 100, and the settings line is emitted twice at the very end.
    lines << Line::PortOnly(QStringLiteral("SetProgressBarContinious"), port) << Line::Maximum(port, 100)
          << Line::Value(port, 100) << Line::Status(port, 8) << picture << Line::Controls(port, true, true, true, true)
          << uiLine << uiLine;
    return lines;
}

QString question(const QString &port)
{
    // The expected question line, with both texts read in the current interface language.
    return QStringLiteral("MessageBoxDeviceFoundNewUpdate(%1, %2, %3)")
        .arg(port, messages::DeviceConnect(), messages::DeviceFound());
}

} // namespace

class TestCheckChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Runs first: later offers are kept for the rest of the process.
    void noFirmwareOffered();
    void connected_data();
    void connected();
    void newFirmwareQuestion_data();
    void newFirmwareQuestion();
    void failingStep_data();
    void failingStep();
    void secondDeviceRefused();
    void secondDeviceRefusedInSamePass();
    void developmentModeChecksEveryDevice();
    void professionalModeTakesEffectAtNextStatus();
    void slowUpdateService();

private:
    UpdaterRig m_rig;
};

void TestCheckChain::initTestCase()
{
    // Starts the shared run with no firmware offered; the tests raise the offer with
    // SetVersionList as they need it.
    m_rig.StartRun(NoFirmwareList);
}

void TestCheckChain::init()
{
    // MakeRoot must succeed before the temporary folder, updater and page are built on it.
    QVERIFY(m_rig.MakeRoot());
    m_rig.MakeTemp();
    m_rig.MakeUpdater();
    m_rig.MakePage();
}

void TestCheckChain::cleanup()
{
    // No path of the chain leaves a settings file behind.
    QCOMPARE(m_rig.EndTest(), QStringList());
}

void TestCheckChain::noFirmwareOffered()
{
    // The headset gets a settings document so that the chain can reach status 8.
    m_rig.root->AddHeadset(Port, DeviceVersion).SetSettingsDocument(StoredSettings());
    RunPass(*m_rig.updater, {Port});

    // With no firmware line, the available version is NoVersionText and no question is asked.
    QCOMPARE(m_rig.recorder->linesFor(Port), connectedSequence(Port, DeviceVersion, Utils::NoVersionText));
    QCOMPARE(m_rig.recorder->linesOf({QStringLiteral("MessageBoxDeviceFoundNewUpdate")}), QStringList());
}

void TestCheckChain::connected_data()
{
    QTest::addColumn<QString>("port");

    // The rows check that the port name reaches the tool as one unchanged argument: one with
    // spaces, quotes and shell characters, and one that looks like an option.
    QTest::newRow("device path") << Port;
    QTest::newRow("spaces and shell characters") << QStringLiteral("/dev/tty ACM0; rm -rf ~ `id` $(id) 'x\" & |");
    QTest::newRow("leading dashes") << QStringLiteral("--help");
}

void TestCheckChain::connected()
{
    QFETCH(QString, port);
    m_rig.service.SetVersionList(OfferList);
    SimulatedHeadset headset = m_rig.root->AddHeadset(port, DeviceVersion);
    headset.SetSettingsDocument(StoredSettings());
    // The spy is created before the pass, so every log line of the chain is captured.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    RunPass(*m_rig.updater, {port});

    QCOMPARE(m_rig.recorder->linesFor(port), connectedSequence(port, DeviceVersion, Offered));
    QCOMPARE(m_rig.page->Describe(port), PageModel::Describe(false, 100, 100, 8, true, true, true, true));
    // The port reaches the tool whole, and only the four queries run.
    const QStringList commands = headset.JournalCommands();
    // Exactly four tool runs: ping, hardware variant, version, then a settings read whose
    // remaining arguments are not fixed here.
    QCOMPARE(commands.size(), 4);
    QCOMPARE(commands.mid(0, 3), QStringList({"diag --rawcmd ping", "diag --rawcmd get hardware variant", "version"}));
    QVERIFY(commands.at(3).startsWith(QStringLiteral("readcfg ")));
    // Each step's lines, in order.
    const QStringList steps = {
        "Pinging the device on " + port,           "Reading the hardware variant on " + port,
        "Reading the firmware version on " + port, "Firmware version on " + port + ": " + DeviceVersion,
        "Reading the settings on " + port,         "Settings read on " + port};
    QStringList stepLines;
    // Keeps only the expected step lines, so stepLines equals steps only if each line appears
    // exactly once and in this order, whatever else is logged.
    for (const QString &line : LoggedLines(logged)) {
        if (steps.contains(line))
            stepLines << line;
    }
    QCOMPARE(stepLines, steps);
    // The stored settings are what a reset shows.
    m_rig.recorder->clear();
    AwaitTask(m_rig.updater->ResetConfig(port));
    QCOMPARE(m_rig.recorder->lines(), QStringList{Line::Config(port, StoredSettingsState())});
}

void TestCheckChain::newFirmwareQuestion_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<QString>("shownVersion");
    QTest::addColumn<bool>("asked");

    QTest::newRow("older by one step") << QStringList() << "v1.2.1.6"
                                       << "v1.2.1.6" << true;
    QTest::newRow("three-part older") << QStringList() << "v1.1.9"
                                      << "v1.1.9.0" << true;
    QTest::newRow("equal") << QStringList() << "v1.2.1.7"
                           << "v1.2.1.7" << false;
    QTest::newRow("newer") << QStringList() << "v1.2.2.0"
                           << "v1.2.2.0" << false;
    // An unreadable version is kept as no version, which no offered version packs above.
    QTest::newRow("unreadable version line")
        << QStringList{SimulatorFault::VersionLine("FWVER build-42")} << "v1.2.1.6" << Utils::NoVersionText << false;
}

void TestCheckChain::newFirmwareQuestion()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, deviceVersion);
    QFETCH(QString, shownVersion);
    QFETCH(bool, asked);
    m_rig.service.SetVersionList(OfferList);
    SimulatedHeadset headset = m_rig.root->AddHeadset(Port, deviceVersion);
    headset.SetSettingsDocument(StoredSettings());
    headset.SetFaults(faults);

    RunPass(*m_rig.updater, {Port});

    // When the question is asked, its line comes after the whole connected sequence.
    QStringList expected = connectedSequence(Port, shownVersion, Offered);
    if (asked)
        expected << question(Port);
    QCOMPARE(m_rig.recorder->linesFor(Port), expected);
}

void TestCheckChain::failingStep_data()
{
    // faults injects the failure, variant is the hardware variant the headset reports, page is the
    // expected page description, runs is how many tool runs happen before the chain stops, and
    // logTail holds the starts of the two log lines before the pass's end line.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<quint32>("variant");
    QTest::addColumn<bool>("withSettings");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("logTail");

    const QString noAnswer = "No answer from " + Port + " (exit 3)";
    // The ping fails on the first run, so runs is 1; each later row fails one step further, up to
    // 4 runs for the settings read.
    QTest::newRow("ping fails") << QStringList{SimulatorFault::Exit("ping", 3)} << 0u << true
                                << PageModel::Describe(false, 0, 0, 2, false, false, false, false) << 1
                                << QStringList{"No answer to the ping on " + Port + ": " + noAnswer, noAnswer};
    const QString noVariant = "Hardware variant query failed (port " + Port + "):\n\tThe device on " + Port +
                              " reported no hardware variant (exit code 0)";
    QTest::newRow("variant query fails") << QStringList{SimulatorFault::VariantLine("no variant here")} << 0u << true
                                         << PageModel::Describe(false, 0, 0, 2, false, false, false, false) << 2
                                         << QStringList{noVariant, noVariant};
    const QString unsupported = messages::MessageBoxConnectedDeviceNotSupported();
    // With no fault, variant 1 is refused after the variant query, and both log lines are the
    // unsupported-device message.
    QTest::newRow("variant 1") << QStringList() << 1u << true
                               << PageModel::Describe(false, 0, 0, 2, false, false, false, false) << 2
                               << QStringList{unsupported, unsupported};
    const QString noVersion = "Cannot read version of " + Port + " (4).";
    QTest::newRow("version query fails") << QStringList{SimulatorFault::Exit("version", 4)} << 0u << true
                                         << PageModel::Describe(false, 0, 0, 4, false, false, false, false) << 3
                                         << QStringList{"Firmware version query failed on " + Port + ": " + noVersion,
                                                        noVersion};
    const QString noLine = "No version line came from: " + Port + ".";
    QTest::newRow("no version line") << QStringList{SimulatorFault::VersionLine("nothing")} << 0u << true
                                     << PageModel::Describe(false, 0, 0, 4, false, false, false, false) << 3
                                     << QStringList{"Firmware version query failed on " + Port + ": " + noLine, noLine};
    const QString readFailed = "Reading the settings of " + Port + " failed, code 4";
    QTest::newRow("settings read fails") << QStringList{SimulatorFault::Exit("readcfg", 4)} << 0u << true
                                         << PageModel::Describe(false, 0, 0, 7, true, true, false, false) << 4
                                         << QStringList{"Could not read the settings on " + Port, readFailed};
    // Without a stored settings document, the read fails with the same page and log lines as an
    // exit code 4.
    QTest::newRow("no settings stored") << QStringList() << 0u << false
                                        << PageModel::Describe(false, 0, 0, 7, true, true, false, false) << 4
                                        << QStringList{"Could not read the settings on " + Port, readFailed};
    // The two parse failures name a temporary path; only their beginnings are fixed.
    QTest::newRow("settings document missing")
        << QStringList{SimulatorFault::SettingsMissing()} << 0u << true
        << PageModel::Describe(false, 0, 0, 7, true, true, false, false) << 4
        << QStringList{"The settings document cannot be used:\n\tCould not load the settings file ",
                       "Could not load the settings file "};
    QTest::newRow("settings document malformed")
        << QStringList{SimulatorFault::SettingsMalformed()} << 0u << true
        << PageModel::Describe(false, 0, 0, 7, true, true, false, false) << 4
        << QStringList{"The settings document cannot be used:\n\tCould not load the settings file ",
                       "Could not load the settings file "};
}

void TestCheckChain::failingStep()
{
    QFETCH(QStringList, faults);
    QFETCH(quint32, variant);
    QFETCH(bool, withSettings);
    QFETCH(QString, page);
    QFETCH(int, runs);
    QFETCH(QStringList, logTail);
    m_rig.service.SetVersionList(OfferList);
    SimulatedHeadset headset = m_rig.root->AddHeadset(Port, QStringLiteral("v1.0.0.0"));
    if (withSettings)
        headset.SetSettingsDocument(StoredSettings());
    headset.SetVariant(variant);
    headset.SetFaults(faults);
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    RunPass(*m_rig.updater, {Port});

    QCOMPARE(m_rig.page->Describe(Port), page);
    // runs counts journal entries, showing how far the chain got before it stopped.
    QCOMPARE(headset.Journal().size(), runs);
    // The step's own line, then the chain's failure; the pass's end line follows them.
    const QStringList log = LoggedLines(logged);
    QVERIFY(log.size() >= 3);
    // Skips the last line, the pass's end line, and takes the two before it; the check uses
    // startsWith, so the temporary paths in the parse failures do not matter.
    const QStringList tail = log.mid(log.size() - 3, 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(tail.at(i).startsWith(logTail.at(i)), qPrintable(tail.at(i)));
    // A failed chain raises no question, ends with a fresh port list, and leaves no settings stored.
    const QStringList names = {QStringLiteral("MessageBoxDeviceFoundNewUpdate"), QStringLiteral("UpdateConfigUI"),
                               QStringLiteral("UpdateUSB"), QStringLiteral("MessageBoxWrongDeviceVariant")};
    QStringList expected = {QStringLiteral("UpdateUSB()")};
    // A nonzero variant puts the wrong-variant box before UpdateUSB.
    if (variant != 0)
        expected.prepend("MessageBoxWrongDeviceVariant(" + messages::MessageBoxConnectedDeviceNotSupported() + ")");
    QCOMPARE(m_rig.recorder->linesOf(names), expected);
    m_rig.recorder->clear();
    // The failed chain stored no settings, so a reset emits nothing.
    AwaitTask(m_rig.updater->ResetConfig(Port));
    QCOMPARE(m_rig.recorder->lines(), QStringList());
    // The device stays in the list and is not checked again while it stays attached.
    RunPass(*m_rig.updater, {Port});
    QCOMPARE(headset.Journal().size(), runs);
    QCOMPARE(m_rig.recorder->lines(), QStringList());
}

void TestCheckChain::secondDeviceRefused()
{
    // Port is attached and checked first; the events so far are then cleared, so only the second
    // device's handling is compared.
    m_rig.root->AddHeadset(Port).SetSettingsDocument(StoredSettings());
    SimulatedHeadset second = m_rig.root->AddHeadset(OtherPort);
    second.SetSettingsDocument(StoredSettings());
    RunPass(*m_rig.updater, {Port});
    RunPass(*m_rig.updater, {Port});
    m_rig.recorder->clear();

    // Refused on every pass that offers it, and nothing is ever sent to it. The refusal is announced once while it
    // stays attached, and only that pass asks for another one.
    const QStringList refused = {"AddDevice(" + OtherPort + ")", "RemoveDevice(" + OtherPort + ")"};
    const QStringList announced = refused + QStringList{"MessageBoxMultipleDevices()", "UpdateUSB()"};
    // Two attachments of three passes each: the first pass of an attachment announces the refusal,
    // and the next two only add and remove the port.
    for (int attachment = 0; attachment < 2; ++attachment) {
        for (int pass = 0; pass < 3; ++pass) {
            RunPass(*m_rig.updater, {Port, OtherPort});
            QCOMPARE(m_rig.recorder->lines(), pass == 0 ? announced : refused);
            m_rig.recorder->clear();
        }
        // Gone, and then back.
        RunPass(*m_rig.updater, {Port});
        QCOMPARE(m_rig.recorder->lines(), QStringList());
    }
    // No command ever reached the second headset, and the first device's page stays at status 8.
    QCOMPARE(second.Journal().size(), 0);
    QCOMPARE(m_rig.page->Describe(Port), PageModel::Describe(false, 100, 100, 8, true, true, true, true));
}

void TestCheckChain::secondDeviceRefusedInSamePass()
{
    for (const QString &port : {Port, OtherPort})
        m_rig.root->AddHeadset(port).SetSettingsDocument(StoredSettings());

    // Both ports come in one pass: the first is accepted, and the second is refused in that same
    // pass.
    RunPass(*m_rig.updater, {Port, OtherPort});

    // The first port's chain passed its refusal test before the second device joined the list.
    const QStringList other = m_rig.recorder->linesFor(OtherPort);
    QCOMPARE(other, QStringList({"AddDevice(" + OtherPort + ")", "RemoveDevice(" + OtherPort + ")"}));
    // One multiple-devices box is shown, and the pass still ends with UpdateUSB.
    QCOMPARE(m_rig.recorder->linesOf({"MessageBoxMultipleDevices"}).size(), 1);
    QCOMPARE(m_rig.page->Describe(Port), PageModel::Describe(false, 100, 100, 8, true, true, true, true));
    QCOMPARE(m_rig.root->Headset(OtherPort).Journal().size(), 0);
    QCOMPARE(m_rig.recorder->lines().last(), QStringLiteral("UpdateUSB()"));
}

void TestCheckChain::developmentModeChecksEveryDevice()
{
    m_rig.service.SetVersionList(OfferList);
    const QStringList ports = {Port, OtherPort, QStringLiteral("/dev/ttyACM2")};
    for (const QString &port : ports)
        m_rig.root->AddHeadset(port, DeviceVersion).SetSettingsDocument(StoredSettings());
    // With developmentMode set, no device is refused for being one of several.
    m_rig.updater->developmentMode = true;

    // Port is checked in the first pass and the other two in the second; since linesFor(Port)
    // equals a single sequence, Port is not checked again.
    RunPass(*m_rig.updater, {Port});
    RunPass(*m_rig.updater, ports);

    for (const QString &port : ports) {
        QCOMPARE(m_rig.recorder->linesFor(port), connectedSequence(port, DeviceVersion, Offered));
        QCOMPARE(m_rig.page->Describe(port), PageModel::Describe(false, 100, 100, 8, true, true, true, true));
    }
    QCOMPARE(m_rig.recorder->linesOf({"MessageBoxMultipleDevices", "RemoveDevice"}), QStringList());
}

void TestCheckChain::professionalModeTakesEffectAtNextStatus()
{
    for (const QString &port : {Port, OtherPort})
        m_rig.root->AddHeadset(port).SetSettingsDocument(StoredSettings());
    // Development mode lets both ports be checked; professional mode is then switched on from
    // inside the chain.
    m_rig.updater->developmentMode = true;
    // Switched while the chain runs, as the menu may do at any moment.
    connect(m_rig.updater.get(), &DeviceUpdater::SetStatusBarMessage, this,
            [this](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                // Runs on every status signal; at the QueryVersion status it sets
                // professionalMode, so later statuses use the port as their text.
                if (status == DeviceUpdater::StatusBarMessageEnum::QueryVersion)
                    m_rig.updater->professionalMode = true;
            });

    RunPass(*m_rig.updater, {Port, OtherPort});

    // Both pages say the same word until the switch; the last status line of each names its port.
    const QString word = messages::StatusBarDevice();
    for (const QString &port : {Port, OtherPort}) {
        const QStringList statuses = m_rig.recorder->linesFor(port).filter(QStringLiteral("SetStatusBarMessage"));
        // The first status still carries the StatusBarDevice word; the last one, status 8, carries
        // the port itself.
        QCOMPARE(statuses.first(), Line::Status(port, 1));
        QCOMPARE(statuses.last(), QStringLiteral("SetStatusBarMessage(%1, 8, %1, <null>)").arg(port));
    }
    // Confirms that Line::Status puts the StatusBarDevice word as the text, with <null> after it.
    QCOMPARE(Line::Status(Port, 1).section(QStringLiteral(", "), 2), word + ", <null>)");
}

void TestCheckChain::slowUpdateService()
{
    // The version list answers after the client's time-out: the chain still completes, with the offer it knew.
    m_rig.service.SetVersionList(OfferList);
    AwaitTask(APIConnection::GetConnection()->CheckAPI());
    TestSupport::HttpAnswer slow = TestSupport::HttpAnswer::Ok(OfferList);
    // The headers of the version answer come 6000 ms late.
    slow.headerDelayMs = 6000;
    m_rig.service.SetVersionAnswer(slow);
    m_rig.root->AddHeadset(Port, QStringLiteral("v1.2.1.6")).SetSettingsDocument(StoredSettings());

    RunPass(*m_rig.updater, {Port});

    QCOMPARE(m_rig.recorder->linesFor(Port), connectedSequence(Port, "v1.2.1.6", Offered) << question(Port));
    // Sets a prompt answer again for any later test.
    m_rig.service.SetVersionList(OfferList);
}

QTEST_GUILESS_MAIN(TestCheckChain)
#include "tst_check_chain.moc"
