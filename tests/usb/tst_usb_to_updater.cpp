#include "event_recorder.h"
#include "fake_usb_bed.h"
#include "simulated_headset.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "usb_discovery.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;
using namespace UpdaterTest;

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");

} // namespace

// The discovery wired to the updater the way the window wires them: a headset plugged into the umockdev testbed is
// found by the commands the discovery starts, checked through the simulated device tool on the port the listing
// names, and removed again when it is unplugged.
class TestUsbToUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pluggedHeadsetIsChecked();

private:
    UpdateService m_service;
};

void TestUsbToUpdater::initTestCase()
{
    m_service.Install();
    m_service.SetVersionList("app v" ORBA_VERSION " https://updates.example/orba.pkg\n"
                             "v1.2.1.7 https://updates.example/fw-1.2.1.7.zip\n");
}

void TestUsbToUpdater::pluggedHeadsetIsChecked()
{
    SimulatorRoot root;
    QVERIFY(root.IsValid());
    root.AddHeadset(Port).SetSettingsDocument(StoredSettings());
    FakeUsbBed bed;
    DeviceUpdater updater;
    EventRecorder recorder(&updater);
    UsbDiscovery discovery;
    connect(&discovery, &UsbDiscovery::PortsFound, &updater,
            [&updater](const QStringList &ports) { updater.OnUsbEvent(ports); });
    connect(&updater, &DeviceUpdater::UpdateUSB, &discovery, &UsbDiscovery::getUSBDevices);
    QSignalSpy found(&discovery, &UsbDiscovery::PortsFound);

    discovery.StartWatch();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QCOMPARE(recorder.linesFor(Port), QStringList{});

    QCOMPARE(bed.Add(QDir(QStringLiteral(ORBA_USB_TEST_DATA)).filePath(QStringLiteral("headset.umockdev"))), QString());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.linesFor(Port).contains(Line::Status(Port, 8)), 30000);
    QCOMPARE(recorder.linesFor(Port).first(), Line::PortOnly(QStringLiteral("AddDevice"), Port));

    bed.Remove(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.linesFor(Port).last(), Line::PortOnly(QStringLiteral("RemoveDevice"), Port),
                              30000);
    QCOMPARE(recorder.linesFor(Port).count(Line::PortOnly(QStringLiteral("AddDevice"), Port)), 1);
}

QTEST_GUILESS_MAIN(TestUsbToUpdater)
#include "tst_usb_to_updater.moc"
