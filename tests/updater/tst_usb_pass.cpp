#include "api/api_connection.h"
#include "await_task.h"
#include "connection/device_connection.h"
#include "event_recorder.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <stdexcept>

#include <signal.h>

using namespace TestSupport;
using namespace UpdaterTest;

namespace {

const QString PortA = QStringLiteral("/dev/ttyACM0");
const QString PortB = QStringLiteral("/dev/ttyACM1");
const QString PortC = QStringLiteral("/dev/ttyACM2");
const QByteArray VersionList = "app v" ORBA_VERSION " https://updates.example/orba.pkg\n"
                               "v1.2.1.7 https://updates.example/fw-1.2.1.7.zip\n";
const QString PassStart = QStringLiteral("USB pass started.");
const QString PassEnd = QStringLiteral("USB pass finished.");

// The pass's own log lines: its start and end, and the lines after an attached or detached port.
QStringList passLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &event : spy) {
        const QString line = event.at(0).toString().chopped(1);
        if (line == PassStart || line == PassEnd || line.endsWith(QStringLiteral(" was attached.")) ||
            line.endsWith(QStringLiteral(" was detached.")))
            lines << line;
    }
    return lines;
}

QString portEvent(const QString &name, const QString &port)
{
    return Line::PortOnly(name, port);
}

} // namespace

class TestUsbPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newPortThenSameListAgain();
    void passesOverLists_data();
    void passesOverLists();
    void droppedWhileAnotherPassRuns();
    void droppedWhileUpdateRuns();
    void busyPortKeptUntilFree();
    void failingOperationDoesNotStopLaterPasses();
    void throwingReceiverDoesNotStopLaterPasses();
    void hungQueryEndsByTimeOut_data();
    void hungQueryEndsByTimeOut();

private:
    // Connects the devices of the ports in development mode and clears what that recorded.
    void connectDevices(const QStringList &ports);

    UpdaterRig m_rig;
};

void TestUsbPass::initTestCase()
{
    m_rig.StartRun(VersionList);
    // Known offers from the start, so a getter never fetches on its own and every fetch counted is the pass's.
    AwaitTask(APIConnection::GetConnection()->CheckAPI());
}

void TestUsbPass::init()
{
    QVERIFY(m_rig.MakeRoot());
    for (const QString &port : {PortA, PortB, PortC})
        m_rig.root->AddHeadset(port).SetSettingsDocument(StoredSettings());
    const int before = m_rig.service.Fetches();
    m_rig.MakeUpdater();
    // The start-up check fetches once; wait for it so that the counts below are the passes' own.
    QTRY_COMPARE(m_rig.service.Fetches(), before + 1);
}

void TestUsbPass::cleanup()
{
    DeviceConnection::GetConnection()->SetQueryTimeout(DeviceConnection::QueryTimeout);
    // Helpers that a run left behind and that were not stopped with it (a failing test) must not outlive the test.
    for (const QString &port : {PortA, PortB, PortC}) {
        for (const qint64 pid : m_rig.root->Headset(port).Helpers())
            ::kill(pid_t(pid), SIGKILL);
    }
    m_rig.EndTest();
}

void TestUsbPass::connectDevices(const QStringList &ports)
{
    m_rig.updater->developmentMode = true;
    RunPass(*m_rig.updater, ports);
    RunPass(*m_rig.updater, ports);
    for (const QString &port : ports)
        QVERIFY(m_rig.recorder->linesFor(port).contains(Line::Status(port, 8)));
    m_rig.recorder->clear();
}

void TestUsbPass::newPortThenSameListAgain()
{
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    int fetches = m_rig.service.Fetches();

    RunPass(*m_rig.updater, {PortA});

    QCOMPARE(passLines(logged), QStringList({PassStart, PortA + " was attached.", PassEnd}));
    const QStringList lines = m_rig.recorder->lines();
    QCOMPARE(lines.first(), portEvent("AddDevice", PortA));
    QVERIFY(lines.contains(Line::Status(PortA, 8)));
    QCOMPARE(lines.last(), QStringLiteral("UpdateUSB()"));
    QCOMPARE(lines.count(QStringLiteral("UpdateUSB()")), 1);
    // The pass's fetch and the check's one after its four steps.
    QCOMPARE(m_rig.service.Fetches(), fetches + 2);

    // The pass that UpdateUSB leads to finds nothing new: one fetch, no event.
    m_rig.recorder->clear();
    logged.clear();
    fetches = m_rig.service.Fetches();
    RunPass(*m_rig.updater, {PortA});
    QCOMPARE(m_rig.recorder->lines(), QStringList());
    QCOMPARE(passLines(logged), QStringList({PassStart, PassEnd}));
    QCOMPARE(m_rig.service.Fetches(), fetches + 1);
    QCOMPARE(m_rig.root->Headset(PortA).Journal().size(), 4);
}

void TestUsbPass::passesOverLists_data()
{
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("log");

    const QString start = PassStart;
    const QString end = PassEnd;
    QTest::newRow("empty list, two devices")
        << QStringList{PortA, PortB} << QStringList()
        << QStringList{portEvent("RemoveDevice", PortA), portEvent("RemoveDevice", PortB)}
        << QStringList{start, PortA + " was detached.", PortB + " was detached.", end};
    QTest::newRow("one of three gone") << QStringList{PortA, PortB, PortC} << QStringList{PortC, PortA}
                                       << QStringList{portEvent("RemoveDevice", PortB)}
                                       << QStringList{start, PortB + " was detached.", end};
    QTest::newRow("same list in another order")
        << QStringList{PortA, PortB} << QStringList{PortB, PortA} << QStringList() << QStringList{start, end};
    QTest::newRow("ports differ only in case")
        << QStringList{PortA} << QStringList{PortA.toUpper()}
        << QStringList{portEvent("RemoveDevice", PortA), portEvent("AddDevice", PortA.toUpper())}
        << QStringList{start, PortA + " was detached.", PortA.toUpper() + " was attached.", end};
    QTest::newRow("a port named twice") << QStringList() << QStringList{PortA, PortB, PortA}
                                        << QStringList{portEvent("AddDevice", PortA), portEvent("AddDevice", PortB)}
                                        << QStringList{start, PortA + " was attached.", PortB + " was attached.", end};
}

void TestUsbPass::passesOverLists()
{
    QFETCH(QStringList, known);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, events);
    QFETCH(QStringList, log);
    for (const QString &port : ports) {
        if (!m_rig.root->Headset(port).Exists())
            m_rig.root->AddHeadset(port).SetSettingsDocument(StoredSettings());
    }
    connectDevices(known);
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const int fetches = m_rig.service.Fetches();

    RunPass(*m_rig.updater, ports);

    QCOMPARE(m_rig.recorder->linesOf({"AddDevice", "RemoveDevice"}), events);
    QCOMPARE(passLines(logged), log);
    // UpdateUSB only after a pass that checked a device; one fetch per pass, one more per check that got through.
    const qsizetype added = events.filter(QStringLiteral("AddDevice")).size();
    QCOMPARE(m_rig.recorder->linesOf({"UpdateUSB"}).size(), added > 0 ? 1 : 0);
    QCOMPARE(m_rig.service.Fetches(), fetches + 1 + int(added));
}

void TestUsbPass::droppedWhileAnotherPassRuns()
{
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const int fetches = m_rig.service.Fetches();
    QCoro::Task<> first = m_rig.updater->OnUsbEvent({PortA});
    QVERIFY(!first.isReady());

    // A different list while the first pass waits for its check: dropped at once, without a trace.
    QCoro::Task<> second = m_rig.updater->OnUsbEvent({PortA, PortB});
    QVERIFY(second.isReady());
    AwaitTask(std::move(first));

    QCOMPARE(passLines(logged), QStringList({PassStart, PortA + " was attached.", PassEnd}));
    QCOMPARE(m_rig.recorder->linesOf({"AddDevice", "RemoveDevice"}), QStringList{portEvent("AddDevice", PortA)});
    // The first pass's fetch and its check's; none for the dropped pass.
    QCOMPARE(m_rig.service.Fetches(), fetches + 2);
    QCOMPARE(m_rig.root->Headset(PortB).Journal().size(), 0);

    // Once the pass has ended, the next one is taken again.
    m_rig.recorder->clear();
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->lines(), QStringList{portEvent("RemoveDevice", PortA)});
}

void TestUsbPass::droppedWhileUpdateRuns()
{
    connectDevices({PortA});
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);
    const int fetches = m_rig.service.Fetches();

    // An empty list while a firmware update runs: the pass is dropped without a trace.
    m_rig.updater->busy = true;
    QCoro::Task<> pass = m_rig.updater->OnUsbEvent({});
    QVERIFY(pass.isReady());
    QCOMPARE(m_rig.recorder->lines(), QStringList());
    QCOMPARE(logged.size(), 0);
    QCOMPARE(m_rig.service.Fetches(), fetches);

    // The pass after the update removes the device whose port is still absent.
    m_rig.updater->busy = false;
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->lines(), QStringList{portEvent("RemoveDevice", PortA)});
}

void TestUsbPass::busyPortKeptUntilFree()
{
    connectDevices({PortA, PortB});
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    // Both ports vanish while A's settings are being written.
    QCoro::Task<Utils::Result<>> write =
        m_rig.updater->uploadConfig_UploadConfig(m_rig.updater->getDeviceByComPort(PortA));
    QVERIFY(DeviceConnection::GetConnection()->IsBusy(PortA));
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->linesOf({"AddDevice", "RemoveDevice"}), QStringList{portEvent("RemoveDevice", PortB)});
    QCOMPARE(passLines(logged), QStringList({PassStart, PortB + " was detached.", PassEnd}));
    QVERIFY(AwaitTask(std::move(write)).Success());
    QCOMPARE(m_rig.recorder->lines().last(), Line::Status(PortA, 21));

    // The first pass that finds the port free and still absent removes the device.
    m_rig.recorder->clear();
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->lines(), QStringList{portEvent("RemoveDevice", PortA)});
}

void TestUsbPass::failingOperationDoesNotStopLaterPasses()
{
    // A receiver that throws inside the check ends that check with an error; the pass logs it and ends as usual.
    bool thrown = false;
    connect(m_rig.updater.get(), &DeviceUpdater::SetDeviceVersion, this, [&thrown] {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("page gone");
        }
    });
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    RunPass(*m_rig.updater, {PortA});

    QVERIFY(thrown);
    QStringList log;
    for (const QList<QVariant> &line : logged)
        log << line.at(0).toString().chopped(1);
    QCOMPARE(log.filter(QStringLiteral("page gone")),
             QStringList{QStringLiteral("USB pass: an operation ended with an error: page gone")});
    QCOMPARE(log.last(), PassEnd);
    QCOMPARE(m_rig.recorder->lines().last(), QStringLiteral("UpdateUSB()"));
    m_rig.recorder->clear();
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->lines(), QStringList{portEvent("RemoveDevice", PortA)});
}

void TestUsbPass::throwingReceiverDoesNotStopLaterPasses()
{
    // An error outside the awaited operations ends the pass itself, but never leaves it marked as running.
    bool thrown = false;
    connect(m_rig.updater.get(), &DeviceUpdater::AddDevice, this, [&thrown] {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("no page");
        }
    });

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunPass(*m_rig.updater, {PortA}));

    m_rig.recorder->clear();
    RunPass(*m_rig.updater, {});
    QCOMPARE(m_rig.recorder->lines(), QStringList{portEvent("RemoveDevice", PortA)});
}

void TestUsbPass::hungQueryEndsByTimeOut_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("runs");

    // The four queries in the order the check runs them, with the status their failure shows. The variant query
    // never tests its exit code: it fails here because its tool printed no variant before it hung.
    const QList<std::pair<QString, int>> queries = {
        {"ping", 2}, {"get hardware variant", 2}, {"version", 4}, {"readcfg", 7}};
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const auto &[key, status] = queries.at(i);
        const QStringList noVariant =
            i == 1 ? QStringList{SimulatorFault::VariantLine(QStringLiteral("busy"))} : QStringList();
        QTest::addRow("%s never ends", qPrintable(key))
            << noVariant + QStringList{SimulatorFault::Hang(key)} << status << int(i + 1);
        QTest::addRow("%s leaves a helper holding its output", qPrintable(key))
            << noVariant + QStringList{SimulatorFault::Linger(key)} << status << int(i + 1);
    }
}

void TestUsbPass::hungQueryEndsByTimeOut()
{
    QFETCH(QStringList, faults);
    QFETCH(int, status);
    QFETCH(int, runs);
    // Long enough for the queries before the hung one, by a sanitized simulator on a busy machine.
    DeviceConnection::GetConnection()->SetQueryTimeout(std::chrono::milliseconds(3000));
    SimulatedHeadset hung = m_rig.root->Headset(PortA);
    hung.SetFaults(faults);
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    // While the query hangs, the pass waits for it, and a pass that brings a new headset is dropped.
    QCoro::Task<> first = m_rig.updater->OnUsbEvent({PortA});
    QVERIFY(!first.isReady());
    QVERIFY(m_rig.updater->OnUsbEvent({PortA, PortB}).isReady());
    QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), 20000);
    AwaitTask(std::move(first));

    // The query was stopped at its time-out with every process it started, and the step failed as any failed query.
    QCOMPARE(hung.Journal().size(), runs);
    const QStringList log = LoggedLines(logged);
    QCOMPARE(log.filter(QStringLiteral("No end within 3000 ms: stopped kalvodiag-cli --serialport=") + PortA).size(),
             1);
    QCOMPARE(Statuses(m_rig.recorder->lines(), PortA).last(), status);
    QCOMPARE(BarValues(m_rig.recorder->lines(), PortA).last(), 0);
    for (const qint64 pid : hung.Helpers())
        QTRY_VERIFY2(ProcessGone(pid), qPrintable(QString::number(pid)));
    QCOMPARE(m_rig.recorder->lines().last(), QStringLiteral("UpdateUSB()"));

    // The pass that UpdateUSB brings sees what changed meanwhile: the hung headset unplugged, another plugged in.
    m_rig.recorder->clear();
    RunPass(*m_rig.updater, {PortB});
    QCOMPARE(m_rig.recorder->linesOf({"AddDevice", "RemoveDevice"}),
             QStringList({portEvent("RemoveDevice", PortA), portEvent("AddDevice", PortB)}));
    QCOMPARE(Statuses(m_rig.recorder->lines(), PortB).last(), 8);
}

QTEST_GUILESS_MAIN(TestUsbPass)
#include "tst_usb_pass.moc"
