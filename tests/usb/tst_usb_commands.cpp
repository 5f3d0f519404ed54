/*
 * Runs the watch and listing helper programs built beside the test, either under umockdev-run with
 * a recorded device description or against the real machine, and checks their output. The watch
 * output is compared as text. The listing is read with XmlDocument and PList, and
 * portsWithProducts pairs each selected port entry with the device holding it two nested levels
 * up. The same listing bytes also go through UsbDiscovery::PortsFromListing to check which ports
 * are accepted. A separate slot checks that both programs refuse arguments.
 */
#include "plist.h"
#include "usb_discovery.h"
#include "usb_listing_format.h"
#include "xml_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Exit code and standard output of one helper run; ExitCode stays -1 when the process fails to
// finish within the wait, fails to start or crashes.
struct Run
{
    int ExitCode = -1;
    QByteArray Output;
};

// Helper programs are looked up next to the test executable, not on the search path.
QString command(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Standard error is forwarded to the test's own, so helper messages show in the log; the run waits
// at most 60 s, and its output is read even when the run failed.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    Run result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.ExitCode = process.exitCode();
    result.Output = process.readAllStandardOutput();
    return result;
}

// A command with only the devices of a description (none when it is empty) in its device tree.
Run runOnDescription(const QString &description, const char *name)
{
    // With no description umockdev-run gets no device; "--" separates its own options from the
    // command line it starts.
    QStringList arguments;
    if (!description.isEmpty())
        arguments << QStringLiteral("--device") << QDir(QStringLiteral(ORBA_USB_TEST_DATA)).filePath(description);
    arguments << QStringLiteral("--") << command(name);
    return run(QStringLiteral("umockdev-run"), arguments);
}

// Empty string for a missing key or a non-text value.
QString text(const PList &dict, const char *key)
{
    const PList::Value *value = dict.Get(QString::fromLatin1(key));
    return value && value->String() ? *value->String() : QString();
}

const PList *nestedEntry(const PList &dict)
{
    const PList::Value *value = dict.Get(QString::fromLatin1(UsbListing::NestedEntryKey));
    return value ? value->Dict() : nullptr;
}

// "device node=product" for every port entry of a listing, and whether each stands two levels below its device.
QStringList portsWithProducts(const PList &listing)
{
    // A device in the root's list matches only when the entry nested in its nested entry is the
    // found port itself, compared by pointer; a port at any other depth prints "?".
    std::vector<const PList *> entries;
    listing.searchIORegistry(entries, QString::fromLatin1(UsbListing::SelectionKey),
                             QString::fromLatin1(UsbListing::SelectionValue));
    QStringList ports;
    for (const PList *entry : entries) {
        // Needs a top-level array whose items are all dictionaries; descriptions checks Contains
        // before calling.
        const PList::Array *devices = listing.Get(PList::ChildListKey)->List();
        const auto device = std::find_if(devices->begin(), devices->end(), [&](const PList::Value &value) {
            const PList *interface = nestedEntry(*value.Dict());
            return interface && nestedEntry(*interface) == entry;
        });
        ports << text(*entry, UsbListing::PortKey) + QLatin1Char('=') +
                     (device == devices->end() ? QStringLiteral("?") : text(*device->Dict(), UsbListing::ProductKey));
    }
    return ports;
}

} // namespace

class TestUsbCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptions_data();
    void descriptions();
    void listingDescribesTheDevice();
    void realDevices();
    void argumentsRefused();
};

// Per description: the expected watch text, the ports the listing shows with their product, and
// the ports UsbDiscovery accepts.
void TestUsbCommands::descriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("watchOutput");
    QTest::addColumn<QStringList>("listedPorts");
    QTest::addColumn<QStringList>("acceptedPorts");

    QTest::newRow("no devices") << QString() << QString() << QStringList{} << QStringList{};
    QTest::newRow("one headset") << "headset.umockdev"
                                 << "/dev/ttyACM0\t1-2\t1:5\n"
                                 << QStringList{"/dev/ttyACM0=KALVONIX ORBA"} << QStringList{"/dev/ttyACM0"};
    QTest::newRow("two headsets") << "two_headsets.umockdev"
                                  << "/dev/ttyACM0\t1-2\t1:5\n/dev/ttyACM1\t1-3\t1:6\n"
                                  << QStringList{"/dev/ttyACM0=KALVONIX ORBA", "/dev/ttyACM1=ORBA Headset"}
                                  << QStringList{"/dev/ttyACM0", "/dev/ttyACM1"};
    // The USB serial adapter is listed but not accepted by discovery, and the serial port that is
    // not on USB appears in neither.
    QTest::newRow("foreign USB serial device and a serial port not on USB")
        << "foreign_serial.umockdev"
        << "/dev/ttyUSB0\t1-4\t1:7\n"
        << QStringList{"/dev/ttyUSB0=Example USB Serial Adapter"} << QStringList{};
    // The root hub and the hub are USB devices above the port too; the port is printed once, under the headset.
    QTest::newRow("headset behind a hub") << "headset_behind_hub.umockdev"
                                          << "/dev/ttyACM0\t1-1.2\t1:8\n"
                                          << QStringList{"/dev/ttyACM0=KALVONIX ORBA"} << QStringList{"/dev/ttyACM0"};
    // A headset without a serial interface has no port entry, so neither command reports a port.
    QTest::newRow("headset without a serial interface")
        << "headset_no_serial.umockdev" << QString() << QStringList{} << QStringList{};
}

void TestUsbCommands::descriptions()
{
    QFETCH(QString, description);
    QFETCH(QString, watchOutput);
    QFETCH(QStringList, listedPorts);
    QFETCH(QStringList, acceptedPorts);

    // Both commands run under the same description, so their results describe the same devices.
    const Run watch = runOnDescription(description, UsbListing::WatchProgram);
    QCOMPARE(watch.ExitCode, 0);
    QCOMPARE(QString::fromUtf8(watch.Output), watchOutput);

    const Run listing = runOnDescription(description, UsbListing::ListingProgram);
    QCOMPARE(listing.ExitCode, 0);
    const auto document = XmlDocument::Read(listing.Output);
    QVERIFY2(document.Success(), qPrintable(document.Error()));
    PList registry;
    const auto loaded = registry.Load(document.Data());
    QVERIFY2(loaded.Success(), qPrintable(loaded.Error()));
    // A child list is required even for the "no devices" row.
    QVERIFY(registry.Contains(PList::ChildListKey));
    QCOMPARE(portsWithProducts(registry), listedPorts);

    UsbDiscovery discovery;
    const auto ports = discovery.PortsFromListing(listing.Output);
    QVERIFY2(ports.Success(), qPrintable(ports.Error()));
    QCOMPARE(ports.Data(), acceptedPorts);
}

// Checks the three-level shape for one headset: device, then its interface, then the port, with
// the selection key only on the port and nothing nested below it.
void TestUsbCommands::listingDescribesTheDevice()
{
    const Run listing = runOnDescription(QStringLiteral("headset.umockdev"), UsbListing::ListingProgram);
    QCOMPARE(listing.ExitCode, 0);
    PList registry;
    QVERIFY(registry.Load(XmlDocument::Read(listing.Output).Data()).Success());
    const PList *device = registry.Get(PList::ChildListKey)->List()->at(0).Dict();
    QCOMPARE(text(*device, UsbListing::EntryNameKey), QStringLiteral("1-2"));
    QCOMPARE(text(*device, UsbListing::ManufacturerKey), QStringLiteral("KALVONIX"));
    QCOMPARE(text(*device, UsbListing::SerialNumberKey), QStringLiteral("ORBA-TEST-0001"));
    QCOMPARE(std::get<qint64>(device->Get(QString::fromLatin1(UsbListing::VendorIdKey))->Data), 0xfff0);
    QCOMPARE(std::get<qint64>(device->Get(QString::fromLatin1(UsbListing::ProductIdKey))->Data), 0x0a01);
    QCOMPARE(std::get<qint64>(device->Get(QString::fromLatin1(UsbListing::DeviceNumberKey))->Data), 5);
    const PList *interface = nestedEntry(*device);
    QVERIFY(interface);
    QCOMPARE(text(*interface, UsbListing::EntryNameKey), QStringLiteral("1-2:1.0"));
    QVERIFY(!interface->Contains(QString::fromLatin1(UsbListing::SelectionKey)));
    const PList *port = nestedEntry(*interface);
    QVERIFY(port);
    QCOMPARE(text(*port, UsbListing::EntryNameKey), QStringLiteral("ttyACM0"));
    QCOMPARE(text(*port, UsbListing::SelectionKey), QString::fromLatin1(UsbListing::SelectionValue));
    QVERIFY(!nestedEntry(*port));
}

// Whatever this machine has attached: both commands succeed, the listing reads, and it lists exactly the ports
// that the watch names.
void TestUsbCommands::realDevices()
{
    // The node is the first tab-separated field of each watch line.
    const Run watch = run(command(UsbListing::WatchProgram), {});
    QCOMPARE(watch.ExitCode, 0);
    QStringList watchedNodes;
    for (const QString &line : QString::fromUtf8(watch.Output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        watchedNodes << line.section(QLatin1Char('\t'), 0, 0);

    const Run listing = run(command(UsbListing::ListingProgram), {});
    QCOMPARE(listing.ExitCode, 0);
    const auto document = XmlDocument::Read(listing.Output);
    QVERIFY2(document.Success(), qPrintable(document.Error()));
    PList registry;
    QVERIFY(registry.Load(document.Data()).Success());
    QStringList listedNodes;
    for (const QString &port : portsWithProducts(registry))
        listedNodes << port.section(QLatin1Char('='), 0, 0);
    // Compared in order, so both commands must report ports in the same order.
    QCOMPARE(listedNodes, watchedNodes);
    for (const QString &node : listedNodes)
        QVERIFY2(QFile::exists(node), qPrintable(node));

    UsbDiscovery discovery;
    // Only success is required here, since which ports are accepted depends on what is attached.
    QVERIFY(discovery.PortsFromListing(listing.Output).Success());
}

void TestUsbCommands::argumentsRefused()
{
    // Any extra argument makes both commands exit with 2; the listing must also write nothing to
    // standard output.
    QCOMPARE(run(command(UsbListing::WatchProgram), {QStringLiteral("x")}).ExitCode, 2);
    const Run listing = run(command(UsbListing::ListingProgram), {QStringLiteral("x")});
    QCOMPARE(listing.ExitCode, 2);
    QVERIFY(listing.Output.isEmpty());
}

QTEST_GUILESS_MAIN(TestUsbCommands)
#include "tst_usb_commands.moc"
