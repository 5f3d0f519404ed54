#include "await_task.h"
#include "fake_usb_bed.h"
#include "text/messages.h"
#include "usb_discovery.h"
#include "usb_listing_format.h"
#include "utils/logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const QString HeadsetPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");

QString description(const char *name)
{
    return QDir(QStringLiteral(ORBA_USB_TEST_DATA)).filePath(QString::fromLatin1(name));
}

// A listing in the registry shape: one top-level entry per element of devices.
QByteArray listing(const QByteArray &devices)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array>" + devices + "</array></plist>";
}

// A device entry with a product (none when null), holding an interface entry that holds the port entry.
QByteArray device(const QByteArray &product, const QByteArray &portEntry)
{
    const QByteArray nest = QByteArray("<key>") + UsbListing::NestedEntryKey + "</key>";
    QByteArray entry = "<dict>";
    if (!product.isNull())
        entry += QByteArray("<key>") + UsbListing::ProductKey + "</key><string>" + product + "</string>";
    return entry + nest + "<dict><key>InterfaceNumber</key><integer>0</integer>" + nest + portEntry + "</dict></dict>";
}

QByteArray port(const QByteArray &portValue)
{
    return QByteArray("<dict><key>") + UsbListing::SelectionKey + "</key><string>" + UsbListing::SelectionValue +
           "</string><key>" + UsbListing::PortKey + "</key>" + portValue + "</dict>";
}

QByteArray port(const char *path)
{
    return port(QByteArray("<string>") + path + "</string>");
}

// Counts the pass log lines, i.e. the readings started.
class PassCounter : public QObject
{
public:
    PassCounter()
    {
        connect(Logger::GetLogger(), &Logger::LogEvent, this, [this](const QString &text) {
            if (text == UsbDiscovery::PassLogLine + Utils::LineEnd)
                ++m_count;
        });
    }
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

} // namespace

class TestUsbDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hotPlug();
    void twoHeadsetsAtStart();
    void watchWaitsForTheHandOver();
    void droppedWatchRunsLoggedOnce();
    void portsFromListing_data();
    void portsFromListing();
    void readingThroughTheListingCommand();
    void failedReadingsHandNothingOn_data();
    void failedReadingsHandNothingOn();
    void destroyedWhileWatching();
    void destroyedWhileReading();
};

// Devices plugged in and out of the testbed reach the watch and listing commands that the discovery starts: every
// change of the attached ports gives exactly one reading, and watch runs with unchanged output give none.
void TestUsbDiscovery::hotPlug()
{
    FakeUsbBed bed;
    PassCounter passes;
    UsbDiscovery discovery;
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    QSignalSpy printed(&discovery, &UsbDiscovery::ConsolePrint);
    QSignalSpy watchRuns(&discovery, &UsbDiscovery::WatchRunEnded);
    const auto settle = [&] {
        // Three more watch runs, each compared with the output kept before.
        const qsizetype runs = watchRuns.count() + 3;
        QTRY_VERIFY_WITH_TIMEOUT(watchRuns.count() >= runs, 20000);
    };

    discovery.StartWatch();
    // The first run always leads to a reading, even with nothing attached.
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toStringList(), QStringList{});
    settle();
    QCOMPARE(found.count(), 1);
    QCOMPARE(passes.Count(), 1);

    QCOMPARE(bed.Add(description("headset.umockdev")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 20000);
    QCOMPARE(found.at(1).at(0).toStringList(), QStringList{"/dev/ttyACM0"});
    QCOMPARE(printed.count(), 1);
    QCOMPARE(printed.at(0).at(0).toString(), UsbDiscovery::ConsolePrefix + "/dev/ttyACM0\n");
    settle();
    QCOMPARE(found.count(), 2);
    QCOMPARE(passes.Count(), 2);

    // A device of another product changes the watch output, so the list is read, but its port is not taken.
    QCOMPARE(bed.Add(description("foreign_serial.umockdev")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 3, 20000);
    QCOMPARE(found.at(2).at(0).toStringList(), QStringList{"/dev/ttyACM0"});

    bed.Remove(HeadsetPath);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 4, 20000);
    QCOMPARE(found.at(3).at(0).toStringList(), QStringList{});
    settle();
    QCOMPARE(found.count(), 4);
    QCOMPARE(passes.Count(), 4);
}

void TestUsbDiscovery::twoHeadsetsAtStart()
{
    FakeUsbBed bed;
    QCOMPARE(bed.Add(description("two_headsets.umockdev")), QString());
    UsbDiscovery discovery;
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    QSignalSpy printed(&discovery, &UsbDiscovery::ConsolePrint);
    discovery.StartWatch();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toStringList(), (QStringList{"/dev/ttyACM0", "/dev/ttyACM1"}));
    QCOMPARE(printed.count(), 2);
    QCOMPARE(printed.at(1).at(0).toString(), UsbDiscovery::ConsolePrefix + "/dev/ttyACM1\n");
}

// The watch hands a change to the UI thread synchronously: while this thread is busy, the watch waits in the
// hand-over and starts no further run; once the reading has started, the runs go on.
void TestUsbDiscovery::watchWaitsForTheHandOver()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString runs = folder.filePath(QStringLiteral("runs"));
    QFile listingFile(folder.filePath(QStringLiteral("listing.xml")));
    QVERIFY(listingFile.open(QIODevice::WriteOnly));
    listingFile.write(listing({}));
    listingFile.close();
    const auto runCount = [&] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    UsbDiscovery discovery({QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo run >> '%1'; cat '%1'").arg(runs)},
                            QStringLiteral("cat"),
                            {listingFile.fileName()}});
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    discovery.StartWatch();
    // This thread serves no events meanwhile.
    QElapsedTimer clock;
    clock.start();
    while (runCount() < 1 && clock.elapsed() < 20000)
        QThread::msleep(10);
    QThread::msleep(1700);
    QCOMPARE(runCount(), 1);
    QCOMPARE(found.count(), 0);

    // Every run's output differs from the one before, so each run hands a reading over.
    QTRY_VERIFY_WITH_TIMEOUT(found.count() >= 3, 20000);
    QVERIFY(runCount() >= 3);
}

// A watch command that cannot be started is logged once, not on every tick; nothing is read.
void TestUsbDiscovery::droppedWatchRunsLoggedOnce()
{
    int logged = 0;
    const QString line =
        QStringLiteral("USB watch run dropped: /nonexistent/orba-usb-watch: No such file or directory");
    const QMetaObject::Connection connection =
        connect(Logger::GetLogger(), &Logger::LogEvent, this, [&](const QString &text) {
            if (text == line + Utils::LineEnd)
                ++logged;
        });
    PassCounter passes;
    {
        UsbDiscovery discovery(
            {QStringLiteral("/nonexistent/orba-usb-watch"), {}, QStringLiteral("/nonexistent/orba-usb-list"), {}});
        discovery.StartWatch();
        QTRY_COMPARE_WITH_TIMEOUT(logged, 1, 20000);
        // Three more ticks.
        QTest::qWait(1700);
    }
    disconnect(connection);
    QCOMPARE(logged, 1);
    QCOMPARE(passes.Count(), 0);
}

void TestUsbDiscovery::portsFromListing_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("console");

    const QString prefix = UsbDiscovery::ConsolePrefix;
    QTest::newRow("product on the grandparent")
        << listing(device("KALVONIX ORBA", port("/dev/ttyACM0"))) << QStringList{"/dev/ttyACM0"}
        << QStringList{prefix + "/dev/ttyACM0\n"};
    QTest::newRow("all three products, in listing order")
        << listing(device(UsbListing::ThirdProductName, port("/dev/ttyACM2")) +
                   device(UsbListing::SecondProductName, port("/dev/ttyACM1")) +
                   device("KALVONIX ORBA", port("/dev/ttyACM0")))
        << QStringList{"/dev/ttyACM2", "/dev/ttyACM1", "/dev/ttyACM0"}
        << QStringList{prefix + "/dev/ttyACM2\n", prefix + "/dev/ttyACM1\n", prefix + "/dev/ttyACM0\n"};
    QTest::newRow("other products, no product and a product only on a sibling left out")
        << listing(device("Example USB Serial Adapter", port("/dev/ttyUSB0")) + device({}, port("/dev/ttyUSB1")) +
                   device("kalvonix orba", port("/dev/ttyUSB2")) +
                   "<dict><key>ProductName</key><string>KALVONIX ORBA</string><key>Other</key>" + port("/dev/ttyUSB3") +
                   "</dict>" + device("KALVONIX ORBA", port("/dev/ttyACM0")))
        << QStringList{"/dev/ttyACM0"} << QStringList{prefix + "/dev/ttyACM0\n"};
    QTest::newRow("printed as read, handed on trimmed")
        << listing(device("KALVONIX ORBA", port(" \t/dev/ttyACM0\n "))) << QStringList{"/dev/ttyACM0"}
        << QStringList{prefix + " \t/dev/ttyACM0\n \n"};
    QTest::newRow("duplicates kept") << listing(device("KALVONIX ORBA", port("/dev/ttyACM0")) +
                                                device("ORBA Headset", port("/dev/ttyACM0")))
                                     << QStringList{"/dev/ttyACM0", "/dev/ttyACM0"}
                                     << QStringList{prefix + "/dev/ttyACM0\n", prefix + "/dev/ttyACM0\n"};
    QTest::newRow("nothing accepted") << listing(device("Other", port("/dev/ttyACM0"))) << QStringList{}
                                      << QStringList{};
    QTest::newRow("an entry without a port of another product is never looked at")
        << listing(device("Other", port(QByteArray("<integer>1</integer>")))) << QStringList{} << QStringList{};
    QTest::newRow("empty") << listing({}) << QStringList{} << QStringList{};
}

void TestUsbDiscovery::portsFromListing()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, console);
    UsbDiscovery discovery;
    QSignalSpy printed(&discovery, &UsbDiscovery::ConsolePrint);
    const auto result = discovery.PortsFromListing(xml);
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QCOMPARE(result.Data(), ports);
    QStringList printedTexts;
    for (const auto &arguments : printed)
        printedTexts << arguments.at(0).toString();
    QCOMPARE(printedTexts, console);
}

// A real child process stands in for the listing command: the file it prints is the listing.
void TestUsbDiscovery::readingThroughTheListingCommand()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("listing.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(listing(device("KALVONIX ORBA", port(" /dev/ttyACM0 ")) + device("Other", port("/dev/ttyUSB0"))));
    file.close();

    PassCounter passes;
    UsbDiscovery discovery({QStringLiteral("true"), {}, QStringLiteral("cat"), {file.fileName()}});
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    QVERIFY(AwaitTask(discovery.ReadUSBDevices()));
    QCOMPARE(passes.Count(), 1);
    QCOMPARE(found.count(), 1);
    QCOMPARE(found.at(0).at(0).toStringList(), QStringList{"/dev/ttyACM0"});

    // Started and left to run: the reading ends later, on this thread.
    discovery.getUSBDevices();
    QCOMPARE(passes.Count(), 2);
    QCOMPARE(found.count(), 1);
    QVERIFY(found.wait(10000));
    QCOMPARE(found.at(1).at(0).toStringList(), QStringList{"/dev/ttyACM0"});
}

void TestUsbDiscovery::failedReadingsHandNothingOn_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("output");

    const QByteArray good = device("KALVONIX ORBA", port("/dev/ttyACM0"));
    QTest::newRow("command missing") << QStringLiteral("/nonexistent/orba-usb-list") << QByteArray();
    QTest::newRow("no output") << QStringLiteral("cat") << QByteArray();
    QTest::newRow("not well-formed") << QStringLiteral("cat") << listing(good).chopped(3);
    QTest::newRow("no plist root") << QStringLiteral("cat") << QByteArray("<array/>");
    QTest::newRow("odd dictionary") << QStringLiteral("cat") << listing(good + "<dict><key>ProductName</key></dict>");
    QTest::newRow("date element") << QStringLiteral("cat")
                                  << listing(good + "<dict><key>When</key><date>2024-01-01T00:00:00Z</date></dict>");
    QTest::newRow("bad number") << QStringLiteral("cat")
                                << listing(good + "<dict><key>VendorID</key><integer>0x1</integer></dict>");
    QTest::newRow("accepted entry without a port")
        << QStringLiteral("cat")
        << listing(good +
                   device("KALVONIX ORBA", QByteArray("<dict><key>") + UsbListing::SelectionKey + "</key><string>" +
                                               UsbListing::SelectionValue + "</string></dict>"));
    QTest::newRow("accepted entry whose port is no text")
        << QStringLiteral("cat") << listing(good + device("ORBA Headset", port(QByteArray("<integer>0</integer>"))));
}

void TestUsbDiscovery::failedReadingsHandNothingOn()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, output);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("listing.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(output);
    file.close();

    UsbDiscovery discovery({QStringLiteral("true"), {}, program, {file.fileName()}});
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    QVERIFY(!AwaitTask(discovery.ReadUSBDevices()));
    QCOMPARE(found.count(), 0);
}

// Ending the discovery while its watch runs and readings are under way neither hangs nor crashes.
void TestUsbDiscovery::destroyedWhileWatching()
{
    FakeUsbBed bed;
    QCOMPARE(bed.Add(description("headset.umockdev")), QString());
    for (int round = 0; round < 5; ++round) {
        auto discovery = std::make_unique<UsbDiscovery>();
        QSignalSpy watchRuns(discovery.get(), &UsbDiscovery::WatchRunEnded);
        discovery->StartWatch();
        if (round % 2)
            QTRY_VERIFY_WITH_TIMEOUT(watchRuns.count() >= 1, 20000);
        discovery.reset();
    }
    // A fresh one still finds the headset.
    UsbDiscovery discovery;
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);
    discovery.StartWatch();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(found.at(0).at(0).toStringList(), QStringList{"/dev/ttyACM0"});
}

// Readings still waiting for their listing when the discovery ends are stopped and end at once, handing nothing
// on; a listing that never ends stays behind neither as a process nor as a suspended reading.
void TestUsbDiscovery::destroyedWhileReading()
{
    PassCounter passes;
    auto hanging = std::make_unique<UsbDiscovery>(
        UsbDiscovery::Commands{QStringLiteral("true"), {}, QStringLiteral("sleep"), {QStringLiteral("600")}});
    QSignalSpy found(hanging.get(), &UsbDiscovery::PortsFound);
    hanging->getUSBDevices();
    hanging->getUSBDevices();
    QCOMPARE(passes.Count(), 2);
    QElapsedTimer clock;
    clock.start();
    hanging.reset();
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(found.count(), 0);

    auto missing = std::make_unique<UsbDiscovery>(
        UsbDiscovery::Commands{QStringLiteral("true"), {}, QStringLiteral("/nonexistent/orba-usb-list"), {}});
    missing->getUSBDevices();
    missing.reset();
    QCOMPARE(passes.Count(), 3);
}

QTEST_GUILESS_MAIN(TestUsbDiscovery)
#include "tst_usb_discovery.moc"
