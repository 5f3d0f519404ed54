// The main window against real parts: headsets faked on USB with umockdev (this test runs under umockdev-wrapper,
// so the watch and listing commands see the same fake tree), the device simulator on PATH, a local version list.
#include "device_page/device_picture.h"
#include "fake_usb_bed.h"
#include "localization/window_localization.h"
#include "main_window/application_setup.h"
#include "main_window/single_instance.h"
#include "main_window/view_controller.h"
#include "main_window/window_texts.h"
#include "modal_answer.h"
#include "simulator/simulated_headset.h"
#include "test_data.h"
#include "text/messages.h"
#include "text/text_table.h"
#include "usb/usb_discovery.h"
#include "window_parts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

#include <unistd.h>

using Common::Properties::messages;
using TestSupport::SimulatedHeadset;

namespace {

// Device node of the first simulated headset; the console lines, status lines in professional mode
// and the simulator all name the headset by this port.
const QString FirstPort = QStringLiteral("/dev/ttyACM0");
// Port of the second headset, which is refused unless development mode is on.
const QString SecondPort = QStringLiteral("/dev/ttyACM1");
// Device path handed to the fake bus to unplug the first headset;
// removingLastHeadsetBringsNoConnectionTab relies on it reaching the same device that
// firstHeadsetDescription adds.
const QString FirstSysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
// The updater's log line at the end of a USB pass.
const QString PassEndLine = QStringLiteral("USB pass finished.\n");
// The headset's firmware; the version list offers the same, so no question interrupts the tests.
const QString HeadsetVersion = QStringLiteral("v1.2.1.7");

// The umockdev description that puts the first headset on the fake bus; it is read from the USB
// tests' data folder.
QString firstHeadsetDescription()
{
    // Concatenated at compile time with the data folder macro, so the path is fixed when the test
    // is built.
    return QStringLiteral(ORBA_USB_TEST_DATA "/headset.umockdev");
}

// Description of a second headset, kept with this frontend test's own data, so the two can be
// attached at once.
QString secondHeadsetDescription()
{
    return QStringLiteral(ORBA_FRONTEND_TEST_DATA "/second_headset.umockdev");
}

// The text a status line shows for a status format, the way the page fills it.
QString statusText(const QString &format, const QString &label)
{
    // Every "%1" becomes the label and every "%2" is dropped. For example, a format "%1 is
    // ready%2" with the label "/dev/ttyACM0" yields "/dev/ttyACM0 is ready". A copy is taken first
    // because QString::replace changes the string it is called on.
    return QString(format).replace(QStringLiteral("%1"), label).replace(QStringLiteral("%2"), QString());
}

// Answers every message box with OK as soon as it shows and counts it, until the test's cleanup disarms it.
void answerEveryBox(int *count)
{
    // Matches message boxes only, so file dialogs and other modals are left to any other arming.
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [count](QWidget *modal) {
        // Counted before the click, so a test polling the counter sees the box as soon as it has
        // been answered.
        ++*count;
        ModalAnswer::ClickButtonOf(modal, QStringLiteral("OK"));
        // Each answer arms the helper again, so the next box is answered too; the same counter
        // keeps growing across boxes.
        answerEveryBox(count);
    });
}

} // namespace

// Makes the window, and ends the test when the window or a part that every test reads is missing.
#define MAKE_WINDOW(bus)                                                                                               \
    do {                                                                                                               \
        makeWindow(bus);                                                                                               \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Each slot builds its own window in a state that init has reset. cleanup tears everything down in
// a fixed order, so that no process, box or queued event leaks into the next test.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any test: it sets the names that QSettings uses and writes the version
    // list.
    void initTestCase();
    // Runs before every test row.
    void init();
    // Runs after every test row, including rows that failed or were skipped part way.
    void cleanup();

    // Checks that an empty fake bus leaves only the no-connection tab, with its controls hidden.
    void noDeviceAtStart();
    void headsetBecomesSelectedConnectedTab();
    // Two rows: development mode off and development mode on.
    void secondHeadset_data();
    void secondHeadset();
    // Checks that a refused second headset is announced once for each time it appears, not on
    // every listing.
    void secondHeadsetBoxOncePerAttachment();
    void removingLastHeadsetBringsNoConnectionTab();
    void uploadEndsInStoredSettings();
    void resetBringsBackStoredSettings();
    void professionalModeOnAllPagesAndLaterOnes();
    // Checks that signals emitted from another thread are handled on the UI thread before the emit
    // returns.
    void workerThreadEventsReachThePageBeforeTheyReturn();
    void newerSoftwareBoxHoldsTheWorkerUntilAnswered();
    void newFirmwareQuestion_data();
    void newFirmwareQuestion();
    void languageSwitch();
    // One row for each interface language the program knows.
    void windowTextsInBothLanguages_data();
    void windowTextsInBothLanguages();
    void storedGermanTranslatesTheWholeWindow();
    // One row for each kind of box or dialog the window can raise.
    void boxesSitOverTheWindow_data();
    void boxesSitOverTheWindow();
    void statusLineOfAHeadsetThatCannotBeServed_data();
    void statusLineOfAHeadsetThatCannotBeServed();
    // One row with no headset and one with a headset connected, since the page height differs.
    void consoleToggleChangesHeightByConsole_data();
    void consoleToggleChangesHeightByConsole();
    // One row where this user's copy is already running, and one where only another user's copy is
    // running.
    void singleInstance_data();
    void singleInstance();
    // One row per language; each row saves two PNG files when the folder variable is set.
    void screenshots_data();
    void screenshots();

private:
    // The USB bus the window watches: the machine's own, or a fake one with a simulator for the headsets a test
    // plugs in, made before the window, whose USB watch sees the bus that is there when it starts. Only the tests
    // that plug headsets in, or need a bus known to be empty, make the fake one.
    enum class Bus
    {
        // The real bus, used by tests that never plug a headset in and whose outcome does not
        // depend on what is attached.
        Host,
        // An umockdev bus plus the simulator. They must exist before makeWindow builds the window.
        Fake
    };
    // Builds and shows the window and records its parts. A failed QVERIFY inside returns only from
    // here, which is why tests call it through MAKE_WINDOW.
    void makeWindow(Bus bus);
    // Valid only after makeWindow has succeeded; cleanup sets it back to null.
    QTabWidget *tabs() const { return m_tabs; }
    QWidget *noConnectionPage() const { return m_noConnection; }
    // Registers a simulated headset on a port. It stops the whole run if the test did not make a
    // fake bus.
    SimulatedHeadset addSimulatedHeadset(const QString &port);
    // Plugs a headset in and waits until its page is there and says "connected".
    QWidget *plugInAndWaitConnected(const QString &description, const QString &port, int expectedTabs);
    // Reads the window's console. It needs m_console, so it must not be called before makeWindow.
    QString consoleText() const;

    // Temporary folder that holds the version list for the whole run. It lives as long as the test
    // object, so the file stays readable by every test.
    QTemporaryDir m_service;
    // Engaged only for Bus::Fake, and reset in cleanup after the window is gone.
    std::optional<TestSupport::SimulatorRoot> m_simulator;
    // The fake USB bus. It is destroyed after the window and after all child processes have ended.
    std::unique_ptr<FakeUsbBed> m_usb;
    // The window under test. It owns the parts whose raw pointers are cached below, so those
    // pointers are cleared before it is reset.
    std::unique_ptr<ViewController> m_window;
    // The window's parts that makeWindow found.
    QTabWidget *m_tabs = nullptr;
    // The no-connection page. Tests compare tab widgets against it to tell whether a headset page
    // has taken its place.
    QWidget *m_noConnection = nullptr;
    // The console text view that consoleText reads.
    QPlainTextEdit *m_console = nullptr;
    // Processes a test starts itself, such as the program copies in singleInstance. cleanup kills
    // them even when the test returns early.
    QList<QProcess *> m_stragglers;
};

void TestMainWindow::initTestCase()
{
    // Must come before any QSettings() below, because a default-constructed QSettings takes its
    // organization and application names from QCoreApplication.
    ApplicationSetup::SetNames();
    // Without the folder the version list cannot be written, so the remaining tests cannot run
    // meaningfully.
    QVERIFY(m_service.isValid());
    // The list has a single line: the headset's own version and a file URL inside the same folder.
    // A connected headset is therefore never offered newer firmware.
    QFile list(m_service.filePath(QStringLiteral("versions.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Written as UTF-8 with a trailing newline, which ends the single entry.
    list.write((HeadsetVersion + QStringLiteral(" file://") + m_service.filePath(QStringLiteral("none.zip")) +
                QLatin1Char('\n'))
                   .toUtf8());
    // Closed so that the contents are flushed before any reader opens the file.
    list.close();
    // Read once per process, at the first use of the update-service client.
    qputenv("ORBA_UPDATE_SERVICE_URL", QStringLiteral("file://%1").arg(list.fileName()).toUtf8());
}

void TestMainWindow::init()
{
    // Every test starts in English, whatever the previous row switched to, because several
    // comparisons use English texts.
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    // Resets the program's own language as well as Qt's default locale; the two are set
    // separately.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
    // Removes stored language choices and any other settings that a previous test wrote.
    QSettings().clear();
    // Nothing stored: Qt's own texts go back to English.
    ApplicationSetup::ApplyStoredLanguage();
}

void TestMainWindow::cleanup()
{
    // Checked first, while the window still exists, so a box that was left open is reported rather
    // than destroyed silently.
    QVERIFY2(!ModalAnswer::CloseLeftovers(), "a box was left open");
    // Each straggler is killed and reaped before deletion, so no orphaned sleep copy outlives the
    // run.
    for (QProcess *process : std::as_const(m_stragglers)) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    // Emptied so that the next test does not kill the same deleted pointers again.
    m_stragglers.clear();
    // Cleared before the window is reset, because these point at children the window owns and
    // would dangle afterwards.
    m_tabs = nullptr;
    m_noConnection = nullptr;
    m_console = nullptr;
    // Destroying the window stops its watch and updater. The child processes they started may
    // still be running at this point.
    m_window.reset();
    // Operations still waiting for a run of theirs end once it has ended; nothing of one test reaches the next.
    QVERIFY(QTest::qWaitFor([] { return TestSupport::ChildProcessCount() == 0; }, 20000));
    // Delivers events still queued, so none is handled after the fake bus and the simulator below
    // are gone.
    QCoreApplication::sendPostedEvents();
    // The bus goes before the simulator, the reverse of the order in which makeWindow creates
    // them.
    m_usb.reset();
    m_simulator.reset();
}

void TestMainWindow::makeWindow(Bus bus)
{
    // The bus and the simulator come before the window, because the window's USB watch sees only
    // the bus that exists when it starts.
    if (bus == Bus::Fake) {
        m_simulator.emplace();
        // An invalid simulator root means that headsets cannot answer, so the test stops here.
        QVERIFY(m_simulator->IsValid());
        m_usb = std::make_unique<FakeUsbBed>();
    }
    // Constructed fresh for every test, so no mode or language toggled earlier carries over.
    m_window = std::make_unique<ViewController>();
    m_window->show();
    // Waits until the window is actually exposed. Tests that check visibility or heights need a
    // laid-out window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The parts are looked up by object name. If one is missing, the test fails here, and
    // MAKE_WINDOW ends it before any member pointer is set.
    FIND_CHILD(deviceTabs, QTabWidget, m_window, "deviceTabsControl");
    FIND_CHILD(noConnection, QWidget, m_window, "noConnectionPage");
    FIND_CHILD(console, QPlainTextEdit, m_window, "textView");
    // Stored only after all three lookups have succeeded.
    m_tabs = deviceTabs;
    m_noConnection = noConnection;
    m_console = console;
}

QString TestMainWindow::consoleText() const
{
    // Returns the whole console so far. Tests either search it or count occurrences in it, so
    // lines are never cleared between checks.
    return m_console->toPlainText();
}

SimulatedHeadset TestMainWindow::addSimulatedHeadset(const QString &port)
{
    // A headset cannot be added without a simulator, and every caller assumes success, so the run
    // stops rather than continuing with a useless headset.
    if (!m_simulator)
        qFatal("the test plugs a headset in without a fake USB bus");
    // The headset reports the same version as the version list, so no firmware question interrupts
    // the test.
    SimulatedHeadset headset = m_simulator->AddHeadset(port, HeadsetVersion);
    // Loads the demo settings document. The tests rely on it storing a muted reminder of 60 s,
    // which is index 3 of the combo box.
    headset.SetSettingsDocument(TestSupport::ReadAll(QStringLiteral(ORBA_SOURCE_DIR "/resources/demo/settings.xml")));
    return headset;
}

QWidget *TestMainWindow::plugInAndWaitConnected(const QString &description, const QString &port, int expectedTabs)
{
    // The simulator answers on the port before the USB device appears, so the first contact after
    // discovery succeeds.
    addSimulatedHeadset(port);
    // A null string means success; anything else is the bus's error, which is logged.
    const QString error = m_usb->Add(description);
    if (!error.isNull()) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    QTabWidget *deviceTabs = tabs();
    QWidget *noConnection = noConnectionPage();
    // Waits until the tab count is expectedTabs and the last tab is a headset page. For example,
    // with expectedTabs 2 it checks widget(1), the newly added page.
    if (!QTest::qWaitFor(
            [&] { return deviceTabs->count() == expectedTabs && deviceTabs->widget(expectedTabs - 1) != noConnection; },
            20000))
        return nullptr;
    // The newest page is the last tab, even when the first page stays selected.
    QWidget *page = deviceTabs->widget(expectedTabs - 1);
    auto *status = page->findChild<QLabel *>(QStringLiteral("statusBarLabel"));
    // This is the connected line with the generic device label, shown outside professional mode.
    const QString connected = statusText(messages::StatusConnected(), messages::StatusBarDevice());
    // In professional mode the status line names the port instead of the device label, so either
    // form is accepted.
    const QString connectedPro = statusText(messages::StatusConnected(), port);
    // A missing label and a timeout both lead to nullptr, which callers turn into a failure with
    // QVERIFY.
    if (!status ||
        !QTest::qWaitFor([&] { return status->text() == connected || status->text() == connectedPro; }, 20000)) {
        // Logs what the line actually says, which makes a failed wait easier to diagnose.
        qWarning("the status line says \"%s\"", status ? qPrintable(status->text()) : "nothing");
        return nullptr;
    }
    return page;
}

void TestMainWindow::noDeviceAtStart()
{
    MAKE_WINDOW(Bus::Fake);
    // The first watch run always reads the USB device list; with nothing attached, no tab is added.
    QTRY_VERIFY_WITH_TIMEOUT(consoleText().contains(UsbDiscovery::PassLogLine), 10000);
    // The single remaining tab is the no-connection page.
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(tabs()->currentWidget(), noConnectionPage());

    FIND_CHILD(progress, QWidget, noConnectionPage(), "progressBar");
    FIND_CHILD(status, QWidget, noConnectionPage(), "statusBarLabel");
    FIND_CHILD(settings, QWidget, noConnectionPage(), "settingsTabs");
    FIND_CHILD(picture, QLabel, noConnectionPage(), "picture");
    // Without a headset, progress, status and settings are hidden, and the picture shows the
    // disconnected image.
    QVERIFY(!progress->isVisible());
    QVERIFY(!status->isVisible());
    QVERIFY(!settings->isVisible());
    // Comparing images checks the pixels themselves, which are the same for equal pictures even if
    // their pixmap objects differ.
    QCOMPARE(picture->pixmap().toImage(), DevicePicture::Named(DevicePicture::Disconnected).toImage());
}

void TestMainWindow::headsetBecomesSelectedConnectedTab()
{
    MAKE_WINDOW(Bus::Fake);
    // The first headset replaces the no-connection tab instead of being added beside it, so the
    // expected count is 1.
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    QCOMPARE(tabs()->currentWidget(), page);
    // indexOf returns -1 when the page is no longer a tab.
    QCOMPARE(tabs()->indexOf(noConnectionPage()), -1);
    QCOMPARE(tabs()->tabText(0), WindowLocalization::DeviceTabLabel());
    FIND_CHILD(picture, QLabel, page, "picture");
    QCOMPARE(picture->pixmap().toImage(), DevicePicture::Named(DevicePicture::Connected).toImage());
    // Discovery logs the port that it found with its console prefix.
    QVERIFY(consoleText().contains(UsbDiscovery::ConsolePrefix + FirstPort));
}

void TestMainWindow::secondHeadset_data()
{
    QTest::addColumn<bool>("developmentMode");
    QTest::newRow("development mode off: refused with a box") << false;
    QTest::newRow("development mode on: a second tab") << true;
}

void TestMainWindow::secondHeadset()
{
    QFETCH(bool, developmentMode);
    MAKE_WINDOW(Bus::Fake);
    // Development mode must be on before the second headset arrives, so the action is triggered
    // before any headset is plugged in.
    if (developmentMode)
        triggerAction(m_window.get(), QStringLiteral("developmentMode"));
    QWidget *first = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(first);

    if (!developmentMode) {
        QString boxText;
        // Armed before the second headset is attached, because the refusal box can show as soon as
        // the bus reports the device.
        ModalAnswer::ReadBoxThenClick(&boxText, QStringLiteral("OK"));
        addSimulatedHeadset(SecondPort);
        // The headset goes on the fake bus directly, because plugInAndWaitConnected would wait for
        // a tab that never comes.
        QCOMPARE(m_usb->Add(secondHeadsetDescription()), QString());
        // The box text is filled only when the box has been answered, so this waits for the
        // refusal.
        QTRY_VERIFY_WITH_TIMEOUT(boxText.contains(messages::MultipleDevices()), 20000);
        // The refused headset gets no tab, and the first page stays selected.
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->currentWidget(), first);
        return;
    }

    // With development mode on, the second headset becomes tab 2 without a box.
    QWidget *second = plugInAndWaitConnected(secondHeadsetDescription(), SecondPort, 2);
    QVERIFY(second);
    // A new page does not take the selection from the first one.
    QCOMPARE(tabs()->currentWidget(), first);
    // Both tabs carry the same device label; in this mode ports are not shown in tab titles.
    QCOMPARE(tabs()->tabText(1), tabs()->tabText(0));
}

void TestMainWindow::secondHeadsetBoxOncePerAttachment()
{
    MAKE_WINDOW(Bus::Fake);
    QVERIFY(plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1));
    // The discovery object is needed to trigger listings by hand and to inject a listing.
    auto *discovery = m_window->findChild<UsbDiscovery *>();
    QVERIFY2(discovery, "UsbDiscovery");
    int boxes = 0;
    // Every box from here on is answered and counted, so a repeated refusal box would show up as a
    // count above 1.
    answerEveryBox(&boxes);
    // Counts the console lines that refuse the second port. Each listing that still sees it adds
    // one.
    const auto refusals = [this] { return consoleText().count(WindowTexts::RemovedDevicePrefix() + SecondPort); };
    // The passes rest once the last one has ended and none asked for another.
    const auto passesRest = [this] { return consoleText().endsWith(PassEndLine); };

    // Only the simulator and the bus are touched here. The box is answered by answerEveryBox, not
    // by a waiting helper.
    addSimulatedHeadset(SecondPort);
    QCOMPARE(m_usb->Add(secondHeadsetDescription()), QString());
    // The first appearance raises exactly one box.
    QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, 20000);
    // No further pass is pending once the console ends with the pass-end line.
    QTRY_VERIFY_WITH_TIMEOUT(passesRest(), 20000);
    // The box is gone, so nothing modal blocks the later listings.
    QVERIFY(!QApplication::activeModalWidget());
    // Every later reading of the USB device list refuses it again, without a box.
    for (int reading = 0; reading < 2; ++reading) {
        const qsizetype refused = refusals();
        // Starts a listing directly; its result arrives asynchronously in the console.
        discovery->getUSBDevices();
        QTRY_VERIFY_WITH_TIMEOUT(refusals() > refused && passesRest(), 20000);
    }
    // Still a single box after three listings that each refused the port.
    QCOMPARE(boxes, 1);
    // The refused headset never got a tab.
    QCOMPARE(tabs()->count(), 1);

    // Gone from a listing and back: announced once more. (umockdev cannot add a removed serial device again, so the
    // listing without it is handed on as the discovery would.)
    emit discovery->PortsFound({FirstPort});
    // The injected listing without the second port makes the port count as gone.
    QTRY_VERIFY(passesRest());
    // The real listing sees the port again, so it counts as a new attachment, and the second box
    // is expected.
    discovery->getUSBDevices();
    QTRY_COMPARE_WITH_TIMEOUT(boxes, 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(passesRest(), 20000);
    // Snapshot taken after the second box, so the next listing must add a refusal line without
    // adding a box.
    const qsizetype refused = refusals();
    discovery->getUSBDevices();
    QTRY_VERIFY_WITH_TIMEOUT(refusals() > refused && passesRest(), 20000);
    // Two attachments produce two boxes, whatever the number of listings.
    QCOMPARE(boxes, 2);

    // Nothing holds the window: development mode from the menu takes the second headset in at once.
    QVERIFY(!QApplication::activeModalWidget());
    // Turning development mode on accepts the headset that is already attached, without unplugging
    // it.
    triggerAction(m_window.get(), QStringLiteral("developmentMode"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs()->count(), 2, 20000);
    // The accepted second headset is at index 1.
    FIND_CHILD(status, QLabel, tabs()->widget(1), "statusBarLabel");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), statusText(messages::StatusConnected(), messages::StatusBarDevice()),
                              20000);
    // Accepting the headset raises no further box.
    QCOMPARE(boxes, 2);
}

void TestMainWindow::removingLastHeadsetBringsNoConnectionTab()
{
    MAKE_WINDOW(Bus::Fake);
    QVERIFY(plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1));
    // Unplugging the only headset removes its page, and the no-connection page comes back as the
    // single tab.
    m_usb->Remove(FirstSysPath);
    QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentWidget(), noConnectionPage(), 20000);
    QCOMPARE(tabs()->count(), 1);
    // The console notes which port was removed.
    QVERIFY(consoleText().contains(WindowTexts::RemovedDevicePrefix() + FirstPort));
}

void TestMainWindow::uploadEndsInStoredSettings()
{
    MAKE_WINDOW(Bus::Fake);
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    FIND_CHILD(mutedInterval, QComboBox, page, "mutedInterval");
    FIND_CHILD(upload, QAbstractButton, page, "uploadConfigButton");
    FIND_CHILD(settingsTabs, QTabWidget, page, "settingsTabs");
    FIND_CHILD(status, QLabel, page, "statusBarLabel");
    // The muted interval is on the second settings tab. It is shown first so that the combo box
    // can take focus and keys.
    settingsTabs->setCurrentIndex(1);
    // 60 s as stored; one step up the list is 40 s.
    QCOMPARE(mutedInterval->currentIndex(), 3);
    mutedInterval->setFocus();
    // Up moves the combo box to the previous entry, from index 3 to index 2, which is 40 s.
    QTest::keyClick(mutedInterval, Qt::Key_Up);
    QCOMPARE(mutedInterval->currentIndex(), 2);
    // The upload button enables once the page differs from what the headset stores.
    QTRY_VERIFY(upload->isEnabled());
    QTest::mouseClick(upload, Qt::LeftButton);

    // The simulator's stored document is the ground truth for what the upload wrote.
    const SimulatedHeadset headset = m_simulator->Headset(FirstPort);
    // The new value must appear in the headset's stored XML as 40.
    QTRY_VERIFY_WITH_TIMEOUT(headset.SettingsDocument().contains("<Option name=\"MutedReminder\">40</Option>"), 20000);
    // The status line reports completion only after the write; it uses the device label because
    // professional mode is off.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                              statusText(messages::StatusUploadConfigComplete(), messages::StatusBarDevice()), 20000);
}

void TestMainWindow::resetBringsBackStoredSettings()
{
    MAKE_WINDOW(Bus::Fake);
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    SimulatedHeadset headset = m_simulator->Headset(FirstPort);
    // Snapshot of the headset's document before any change, compared byte for byte at the end.
    const QByteArray stored = headset.SettingsDocument();
    FIND_CHILD(mutedInterval, QComboBox, page, "mutedInterval");
    FIND_CHILD(reset, QAbstractButton, page, "resetButton");
    FIND_CHILD(settingsTabs, QTabWidget, page, "settingsTabs");
    settingsTabs->setCurrentIndex(1);
    mutedInterval->setFocus();
    // Down moves from index 3 to index 4, so the page differs from the headset and reset enables.
    QTest::keyClick(mutedInterval, Qt::Key_Down);
    QCOMPARE(mutedInterval->currentIndex(), 4);
    QTRY_VERIFY(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);

    // The page shows the settings as the headset stores them again (60 s); nothing was written to it.
    QTRY_COMPARE_WITH_TIMEOUT(mutedInterval->currentIndex(), 3, 20000);
    // Reset is disabled again because the page now matches the headset.
    QVERIFY(!reset->isEnabled());
    QCOMPARE(headset.SettingsDocument(), stored);
    // The journal of commands the headset received must contain no configuration write: reset
    // reads back rather than writes.
    QVERIFY(!headset.JournalCommands().join(QLatin1Char('\n')).contains(QStringLiteral("writecfg")));
}

void TestMainWindow::professionalModeOnAllPagesAndLaterOnes()
{
    MAKE_WINDOW(Bus::Fake);
    // Development mode is needed so that the second headset further down gets a page instead of a
    // box.
    triggerAction(m_window.get(), QStringLiteral("developmentMode"));
    QWidget *first = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(first);
    FIND_CHILD(firstSearch, QWidget, first, "searchUpdatesButton");
    FIND_CHILD(firstFromFile, QWidget, first, "updateFromLocalButton");
    // isVisibleTo(first) checks visibility within the page, independent of whether the page itself
    // is on screen.
    QVERIFY(!firstSearch->isVisibleTo(first));

    // Professional mode applies at once to the page that already exists.
    triggerAction(m_window.get(), QStringLiteral("professionalMode"));
    QVERIFY(firstSearch->isVisibleTo(first));
    QVERIFY(firstFromFile->isVisibleTo(first));

    // A page made after the switch must come up with the same professional controls.
    QWidget *second = plugInAndWaitConnected(secondHeadsetDescription(), SecondPort, 2);
    QVERIFY(second);
    FIND_CHILD(secondSearch, QWidget, second, "searchUpdatesButton");
    FIND_CHILD(secondStatus, QLabel, second, "statusBarLabel");
    QVERIFY(secondSearch->isVisibleTo(second));
    // Status lines now name the port.
    QCOMPARE(secondStatus->text(), statusText(messages::StatusConnected(), SecondPort));
    // The no-device page is not told.
    FIND_CHILD(noConnectionSettings, QWidget, noConnectionPage(), "settingsTabs");
    // The no-connection page's settings stay hidden, so professional mode shows them only on
    // headset pages.
    QVERIFY(!noConnectionSettings->isVisibleTo(noConnectionPage()));
}

void TestMainWindow::workerThreadEventsReachThePageBeforeTheyReturn()
{
    MAKE_WINDOW(Bus::Fake);
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    // The updater's signals are emitted by hand, standing in for a worker report.
    auto *updater = m_window->findChild<DeviceUpdater *>();
    QVERIFY2(updater, "DeviceUpdater");
    FIND_CHILD(status, QLabel, page, "statusBarLabel");

    QString seenByWorker;
    // The lambda captures by reference. That is sound here because the thread finishes before this
    // function returns.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // An unknown port has no page: dropped without harm.
        emit updater->SetStatusBarMessage(QStringLiteral("/dev/ttyUSB9"),
                                          DeviceUpdater::StatusBarMessageEnum::PingFailed,
                                          {QStringLiteral("x"), QString()});
        emit updater->SetStatusBarMessage(FirstPort, DeviceUpdater::StatusBarMessageEnum::SearchUpdates,
                                          {FirstPort, QString()});
        // The page was updated on the UI thread before the emit returned.
        seenByWorker = status->text();
    }));
    worker->start();
    // Waits on the main thread, whose event loop must run to handle the worker's signals.
    QTRY_VERIFY(worker->isFinished());
    // The status uses the port as its label, exactly as the second emit passed it.
    QCOMPARE(seenByWorker, statusText(messages::StatusSearchUpdates(), FirstPort));
    // The unknown port produced no extra tab.
    QCOMPARE(tabs()->count(), 1);
}

void TestMainWindow::newerSoftwareBoxHoldsTheWorkerUntilAnswered()
{
    // This needs no headset, so the real bus will do.
    MAKE_WINDOW(Bus::Host);
    auto *updater = m_window->findChild<DeviceUpdater *>();
    QVERIFY2(updater, "DeviceUpdater");
    const QString link = QStringLiteral("https://updates.example/orba-9.9.9.pkg");
    // Emitted from a separate thread, so that the test can tell whether that thread is held while
    // the box is up.
    std::unique_ptr<QThread> worker(QThread::create([&] { emit updater->MessageBoxNewerSoftwareAvailable(link); }));
    QString boxText;
    bool workerWaited = false;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        boxText = ModalAnswer::BoxText(modal);
        // The link is shown in a separate label, so its text is appended to the main box text.
        if (auto *linkView = modal->findChild<QLabel *>(QStringLiteral("linkView")))
            boxText += QLatin1Char('\n') + linkView->text();
        // If the worker has not finished while the box is up, its emit is still waiting for the
        // answer.
        workerWaited = !worker->isFinished();
        ModalAnswer::ClickButtonOf(modal, QStringLiteral("OK"));
    });
    worker->start();
    // Up to 15 s for the worker to finish after the box has been answered.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 15000);
    // The emitting thread stayed blocked until the box was answered.
    QVERIFY(workerWaited);
    QVERIFY(boxText.contains(messages::NewGUIAvailable()));
    QVERIFY(boxText.contains(messages::AvailableSoftware()));
    // The box shows the exact link that the signal carried.
    QVERIFY(boxText.contains(link));
}

void TestMainWindow::newFirmwareQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("settingsTab");
    QTest::newRow("No: nothing happens") << QStringLiteral("No") << 0;
    QTest::newRow("Yes: the settings tab comes to the front") << QStringLiteral("Yes") << 1;
}

void TestMainWindow::newFirmwareQuestion()
{
    QFETCH(QString, answer);
    QFETCH(int, settingsTab);
    MAKE_WINDOW(Bus::Fake);
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    auto *updater = m_window->findChild<DeviceUpdater *>();
    QVERIFY2(updater, "DeviceUpdater");
    FIND_CHILD(settingsTabs, QTabWidget, page, "settingsTabs");
    // Starts on the first settings tab, so that a switch to index 1 is visible.
    settingsTabs->setCurrentIndex(0);

    QString boxText;
    // Armed before the emit, because the box runs while the emit is still in progress on this
    // thread.
    ModalAnswer::ReadBoxThenClick(&boxText, answer);
    // The caption and prefix are passed in; the box must show the caption and put the prefix
    // before its own text.
    emit updater->MessageBoxDeviceFoundNewUpdate(FirstPort, QStringLiteral("Caption"), QStringLiteral("Prefix: "));
    QVERIFY(boxText.contains(QStringLiteral("Prefix: ") + messages::NewUpdateSingle()));
    QVERIFY(boxText.contains(QStringLiteral("Caption")));
    // "Yes" brings the second settings tab (index 1) to the front; "No" leaves index 0.
    QCOMPARE(settingsTabs->currentIndex(), settingsTab);
}

void TestMainWindow::languageSwitch()
{
    MAKE_WINDOW(Bus::Host);
    // The window starts with the main title in English.
    QCOMPARE(m_window->windowTitle(), messages::MainTitle());
    // The title is set again at once (its text is the same in both languages).
    m_window->setWindowTitle(QString());
    FIND_CHILD(english, QAction, m_window, "languageEnglish");
    FIND_CHILD(german, QAction, m_window, "languageGerman");
    // English is checked at start because init reset the language.
    QVERIFY(english->isChecked());
    QVERIFY(!german->isChecked());

    QString notice;
    // Armed before the action, because switching language shows a restart notice.
    ModalAnswer::ReadBoxThenClick(&notice, QStringLiteral("OK"));
    triggerAction(m_window.get(), QStringLiteral("languageGerman"));
    // Waits until the notice has been read and answered.
    QTRY_VERIFY(!notice.isEmpty());

    // The program's interface language is now German.
    QCOMPARE(Common::Properties::InterfaceLanguage(), QStringLiteral("de"));
    // The language items stay exclusive: only German is checked.
    QVERIFY(german->isChecked());
    QVERIFY(!english->isChecked());
    QCOMPARE(m_window->windowTitle(), messages::MainTitle());
    QVERIFY(notice.contains(messages::PleaseRestart()));
    QVERIFY(notice.contains(WindowTexts::WindowCaption()));
    // The choice is stored as a one-element list under the preferred-languages key, and a later
    // start reads it from there.
    QCOMPARE(QSettings().value(WindowTexts::PreferredLanguagesKey()).toStringList(), QStringList{"de"});
    QVERIFY(consoleText().contains(QStringLiteral("DeutschLanguagetrue") + WindowTexts::LanguageLineEnding()));
}

void TestMainWindow::windowTextsInBothLanguages_data()
{
    QTest::addColumn<QString>("language");
    // The rows come from the program's own language list, so a new language is covered without
    // changing the test.
    for (const QString &language : Common::Properties::InterfaceLanguages())
        QTest::newRow(qPrintable(language)) << language;
}

void TestMainWindow::windowTextsInBothLanguages()
{
    QFETCH(QString, language);
    Common::Properties::SetInterfaceLanguage(language);
    // The window localization has exactly ten keys. A changed count means a text was added or
    // dropped without updating the test.
    QCOMPARE(WindowLocalization::Keys().size(), 10);
    for (const QString &key : WindowLocalization::Keys())
        QVERIFY2(!WindowLocalization::Lookup(key).isEmpty(), qPrintable(key));
    // An unknown key gives a null string rather than an empty one.
    QVERIFY(WindowLocalization::Lookup(QStringLiteral("NoSuchKey")).isNull());
}

void TestMainWindow::storedGermanTranslatesTheWholeWindow()
{
    // Stored before the window is built, as if an earlier run had chosen German.
    QSettings().setValue(WindowTexts::PreferredLanguagesKey(), QStringList{QStringLiteral("de")});
    // Applies the stored choice the way program start does, including Qt's own texts.
    ApplicationSetup::ApplyStoredLanguage();
    MAKE_WINDOW(Bus::Fake);

    // Returns a marker string when a menu is missing, so that the QCOMPARE message names the menu
    // instead of crashing.
    const auto menuTitle = [this](const char *name) {
        QMenu *menu = m_window->findChild<QMenu *>(QLatin1String(name));
        return menu ? menu->title() : QStringLiteral("no menu ") + QLatin1String(name);
    };
    // Same as menuTitle, but for actions.
    const auto itemText = [this](const char *name) {
        QAction *item = m_window->findChild<QAction *>(QLatin1String(name));
        return item ? item->text() : QStringLiteral("no action ") + QLatin1String(name);
    };
    QCOMPARE(menuTitle("fileMenu"), QStringLiteral("Datei"));
    QCOMPARE(itemText("openDocument"), QStringLiteral("Öffnen…"));
    QCOMPARE(itemText("searchForUpdates"), QStringLiteral("Nach Aktualisierungen suchen…"));
    QCOMPARE(menuTitle("optionsMenu"), QStringLiteral("Optionen"));
    QCOMPARE(menuTitle("languageMenu"), QStringLiteral("Sprache"));
    QCOMPARE(itemText("developmentMode"), QStringLiteral("Entwicklermodus"));
    QCOMPARE(itemText("professionalMode"), QStringLiteral("Profimodus"));
    // Each language item names its language in that language.
    QCOMPARE(itemText("languageEnglish"), QStringLiteral("English"));
    QCOMPARE(itemText("languageGerman"), QStringLiteral("Deutsch"));
    FIND_CHILD(german, QAction, m_window, "languageGerman");
    QVERIFY(german->isChecked());
    // Without a headset, the one tab carries the German no-headset label.
    QCOMPARE(tabs()->tabText(0), QStringLiteral("Kein Headset"));

    // Qt's own texts too: the open command's file dialog.
    QString title;
    QString cancel;
    QString fileNameLabel;
    // Reads Qt's own dialog texts and cancels. The widget-based file dialog has a button box and a
    // file-name label under these object names.
    ModalAnswer::Arm(ModalAnswer::isFileDialog, [&](QWidget *dialog) {
        title = dialog->windowTitle();
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // Stays empty if the button box is missing, so the comparison below fails with a readable
        // value.
        cancel = buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString();
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        fileNameLabel = label ? label->text() : QString();
        ModalAnswer::CancelFileDialogIn(dialog);
    });
    // The dialog runs and is cancelled inside this call, so its texts are known when it returns.
    triggerAction(m_window.get(), QStringLiteral("openDocument"));
    QCOMPARE(title, QStringLiteral("Aktualisierungspaket auswählen"));
    QCOMPARE(cancel, QStringLiteral("Abbrechen"));
    // The ampersand marks the mnemonic in Qt's German label.
    QCOMPARE(fileNameLabel, QStringLiteral("Datei&name:"));

    // A headset page replaces the German no-headset tab.
    QVERIFY(plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1));
    // The device tab's label comes from the window localization in the current language.
    QCOMPARE(tabs()->tabText(0), WindowLocalization::DeviceTabLabel());
}

void TestMainWindow::boxesSitOverTheWindow_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("second headset") << QStringLiteral("second headset");
    QTest::newRow("new firmware") << QStringLiteral("new firmware");
    QTest::newRow("unsupported headset") << QStringLiteral("unsupported headset");
    QTest::newRow("newer software") << QStringLiteral("newer software");
    QTest::newRow("restart notice") << QStringLiteral("restart notice");
    QTest::newRow("open command's file dialog") << QStringLiteral("open");
    QTest::newRow("page: update-from-file question and file dialog") << QStringLiteral("update from file");
}

// Every box and file dialog is a child of the window, modal to it, and the boxes bear the program's name.
void TestMainWindow::boxesSitOverTheWindow()
{
    QFETCH(QString, box);
    // Only the update-from-file case needs a headset page, so only it builds the fake bus.
    MAKE_WINDOW(box == QStringLiteral("update from file") ? Bus::Fake : Bus::Host);
    auto *updater = m_window->findChild<DeviceUpdater *>();
    QVERIFY2(updater, "DeviceUpdater");
    QAbstractButton *fromFile = nullptr;
    if (box == QStringLiteral("update from file")) {
        // Professional mode shows the page's update-from-file button.
        triggerAction(m_window.get(), QStringLiteral("professionalMode"));
        QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
        QVERIFY(page);
        // The button is kept for the last branch below.
        fromFile = page->findChild<QAbstractButton *>(QStringLiteral("updateFromLocalButton"));
        QVERIFY2(fromFile, "updateFromLocalButton");
    }

    QList<QWidget *> parents;
    QList<Qt::WindowModality> modalities;
    QStringList boxTitles;
    int fileDialogs = 0;
    // Records the parent and modality of every modal. Message boxes contribute their title,
    // anything else counts as a file dialog.
    const auto record = [&](QWidget *modal) {
        parents << modal->parentWidget();
        modalities << modal->windowModality();
        if (ModalAnswer::isMessageBox(modal))
            boxTitles << modal->windowTitle();
        else
            ++fileDialogs;
    };
    // The open command shows a file dialog directly; update from file first asks a question and
    // then shows one.
    const bool fileDialog = box == QStringLiteral("open") || box == QStringLiteral("update from file");
    // The predicate accepts any modal, so whatever appears first is recorded and answered.
    ModalAnswer::Arm([](QWidget *) { return true; },
                     [&](QWidget *modal) {
                         record(modal);
                         // A file dialog that appears first, as for the open command, is cancelled
                         // and nothing more is armed.
                         if (ModalAnswer::isFileDialog(modal)) {
                             ModalAnswer::CancelFileDialogIn(modal);
                             return;
                         }
                         // A box with a "Yes" button is a question and is answered Yes, so that
                         // the update-from-file flow goes on to its file dialog; other boxes get
                         // OK.
                         const bool question = modal->findChild<QAbstractButton *>(QStringLiteral("Yes")) != nullptr;
                         ModalAnswer::ClickButtonOf(modal, question ? QStringLiteral("Yes") : QStringLiteral("OK"));
                         // For the update-from-file case, arms again for the file dialog that
                         // follows the question. The lambda captures `record` by reference, which
                         // stays valid while the test runs.
                         if (fileDialog)
                             ModalAnswer::Arm(ModalAnswer::isFileDialog, [&](QWidget *dialog) {
                                 record(dialog);
                                 ModalAnswer::CancelFileDialogIn(dialog);
                             });
                     });

    // Each row raises its box in its own way: by signal, by menu action, or by clicking the page
    // button.
    if (box == QStringLiteral("second headset"))
        emit updater->MessageBoxMultipleDevices();
    else if (box == QStringLiteral("new firmware"))
        emit updater->MessageBoxDeviceFoundNewUpdate(FirstPort, QStringLiteral("Caption"), QString());
    else if (box == QStringLiteral("unsupported headset"))
        emit updater->MessageBoxWrongDeviceVariant(messages::MessageBoxConnectedDeviceNotSupported());
    else if (box == QStringLiteral("newer software"))
        emit updater->MessageBoxNewerSoftwareAvailable(QStringLiteral("https://updates.example/orba.pkg"));
    else if (box == QStringLiteral("restart notice"))
        triggerAction(m_window.get(), QStringLiteral("languageGerman"));
    else if (box == QStringLiteral("open"))
        triggerAction(m_window.get(), QStringLiteral("openDocument"));
    else
        QTest::mouseClick(fromFile, Qt::LeftButton);

    // Update from file records two modals, the question and the dialog; every other row records
    // one.
    QTRY_COMPARE(parents.size(), box == QStringLiteral("update from file") ? 2 : 1);
    for (QWidget *parent : std::as_const(parents))
        QCOMPARE(parent, m_window.get());
    for (Qt::WindowModality modality : std::as_const(modalities))
        QCOMPARE(modality, Qt::WindowModal);
    for (const QString &title : std::as_const(boxTitles))
        QCOMPARE(title, messages::ProductName);
    // For example, "update from file" gives two parents, one box title and one file dialog, while
    // "open" gives one parent and one file dialog.
    QCOMPARE(fileDialogs, fileDialog ? 1 : 0);
}

void TestMainWindow::statusLineOfAHeadsetThatCannotBeServed_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("unsupported");
    QTest::addColumn<QStringList>("sayings");
    // Key phrases that the failure status must contain in each language, whichever of the two
    // causes produced it.
    const QStringList english = {QStringLiteral("does not answer"), QStringLiteral("not supported")};
    const QStringList german = {QStringLiteral("antwortet nicht"), QStringLiteral("nicht unterstützt")};
    QTest::newRow("English, no answer") << QStringLiteral("en") << false << english;
    QTest::newRow("English, unsupported variant") << QStringLiteral("en") << true << english;
    QTest::newRow("German, no answer") << QStringLiteral("de") << false << german;
    QTest::newRow("German, unsupported variant") << QStringLiteral("de") << true << german;
}

// One status serves a headset that does not answer and one of an unsupported variant: its text is true of both.
void TestMainWindow::statusLineOfAHeadsetThatCannotBeServed()
{
    QFETCH(QString, language);
    QFETCH(bool, unsupported);
    QFETCH(QStringList, sayings);
    // Set before the window is built, so its pages start in the row's language.
    Common::Properties::SetInterfaceLanguage(language);
    MAKE_WINDOW(Bus::Fake);
    // The headset is added directly, because it never reaches "connected" and
    // plugInAndWaitConnected would time out.
    SimulatedHeadset headset = addSimulatedHeadset(FirstPort);
    if (unsupported)
        headset.SetVariant(1);
    else
        headset.AddFault(TestSupport::SimulatorFault::Exit(QStringLiteral("ping"), 1));
    QString boxText;
    // Only the unsupported variant raises a box. It is armed before the headset is attached.
    if (unsupported)
        ModalAnswer::ReadBoxThenClick(&boxText, QStringLiteral("OK"));
    QCOMPARE(m_usb->Add(firstHeadsetDescription()), QString());

    // A page appears even for a headset that cannot be served.
    QTRY_VERIFY_WITH_TIMEOUT(tabs()->widget(0) != noConnectionPage(), 20000);
    FIND_CHILD(status, QLabel, tabs()->widget(0), "statusBarLabel");
    // Both causes end in the same ping-failed status, with the device label.
    const QString expected = statusText(messages::StatusPingFailed(), messages::StatusBarDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), expected, 20000);
    // The one text must mention both the missing answer and the missing support, in the row's
    // language.
    for (const QString &saying : std::as_const(sayings))
        QVERIFY2(status->text().contains(saying), qPrintable(status->text()));
    if (unsupported)
        QTRY_VERIFY(boxText.contains(messages::MessageBoxConnectedDeviceNotSupported()));
}

void TestMainWindow::consoleToggleChangesHeightByConsole_data()
{
    QTest::addColumn<bool>("headset");
    QTest::newRow("no headset") << false;
    // The page's minimum height with the console shown exceeds the window's height without it.
    QTest::newRow("a headset connected") << true;
}

void TestMainWindow::consoleToggleChangesHeightByConsole()
{
    QFETCH(bool, headset);
    MAKE_WINDOW(headset ? Bus::Fake : Bus::Host);
    // The console's scroll view is what the development-mode toggle shows and hides.
    FIND_CHILD(console, QWidget, m_window, "scrollView");
    // Hidden when the window first shows, although the layout shows it.
    QVERIFY(console->isHidden());
    QWidget *page = noConnectionPage();
    if (headset) {
        // A connected page is taller, which tests the case where the window must grow beyond the
        // page's own minimum.
        page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
        QVERIFY(page);
    }
    // Measured after the page is in place. For example, if the window is 600 px high and the
    // console 150 px, the window must be 750 px with the console shown.
    const int closedHeight = m_window->height();
    const int pageHeight = page->height();
    const int consoleHeight = console->height();
    // The console has a height even while hidden; that height is what the window adds.
    QVERIFY(consoleHeight > 0);

    // Two rounds check that repeated toggling returns to the same sizes without drift.
    for (int round = 0; round < 2; ++round) {
        triggerAction(m_window.get(), QStringLiteral("developmentMode"));
        QVERIFY(!console->isHidden());
        // The window grows by exactly the console's height.
        QTRY_COMPARE(m_window->height(), closedHeight + consoleHeight);
        // The page keeps its height, so the console's space comes from the window, not from the
        // page.
        QTRY_COMPARE(page->height(), pageHeight);
        triggerAction(m_window.get(), QStringLiteral("developmentMode"));
        QVERIFY(console->isHidden());
        QTRY_COMPARE(m_window->height(), closedHeight);
        QTRY_COMPARE(page->height(), pageHeight);
    }
}

void TestMainWindow::singleInstance_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a copy of this user's is running") << false << true;
    QTest::newRow("only another user's copy is running") << true << false;
}

void TestMainWindow::singleInstance()
{
    QFETCH(bool, otherUser);
    QFETCH(bool, refused);
    // Running a process as another user needs root.
    if (otherUser && geteuid() != 0)
        QSKIP("starting a process as another user needs root");

    // A second real process with this program's executable name: a copy of sleep under that name.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Lets other users enter the folder and run the copy, so that uid 65534 can start it.
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::ExeGroup | QFile::ExeOther |
                                             QFile::ReadGroup | QFile::ReadOther);
    // The name the single-instance check looks for, derived from this test executable's own path.
    const QString name = SingleInstance::ExecutableName(QCoreApplication::applicationFilePath());
    const QString copy = folder.filePath(name);
    // A copy of sleep carrying that name is a real process that the check can find.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
    auto *process = new QProcess;
    // Registered at once, so that cleanup kills it even if a later check fails.
    m_stragglers.append(process);
    if (otherUser)
        process->start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                   QStringLiteral("--clear-groups"), copy, QStringLiteral("600")});
    else
        process->start(copy, {QStringLiteral("600")});
    QVERIFY(process->waitForStarted());
    // This user's count includes the test process itself: 2 with our copy running, 1 when the copy
    // belongs to another user.
    QTRY_COMPARE(SingleInstance::CountOwnProcesses(name), otherUser ? 1 : 2);

    QString boxText;
    // Armed before the window is built, because the refusal box shows during construction.
    if (refused)
        ModalAnswer::ReadBoxThenClick(&boxText, QStringLiteral("OK"));
    // Built but not shown: a refused start never needs to appear.
    m_window = std::make_unique<ViewController>();
    // Terminated reports whether the constructor stopped at the single-instance check.
    QCOMPARE(m_window->Terminated(), refused);
    // A refused start stops before the USB watch.
    QCOMPARE(m_window->findChild<UsbDiscovery *>() == nullptr, refused);
    if (refused) {
        // The box explains that a copy is already running and carries the window caption.
        QVERIFY(boxText.contains(messages::AlreadyRunning()));
        QVERIFY(boxText.contains(WindowTexts::WindowCaption()));
    }
}

void TestMainWindow::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("German") << QStringLiteral("de");
}

// A headset connected, professional mode with the console; saved as PNG when ORBA_SCREENSHOT_DIR names a folder.
void TestMainWindow::screenshots()
{
    QFETCH(QString, language);
    // As the program starts after the language was chosen: menus, pages and Qt's own texts in it.
    QSettings().setValue(WindowTexts::PreferredLanguagesKey(), QStringList{language});
    ApplicationSetup::ApplyStoredLanguage();
    MAKE_WINDOW(Bus::Fake);
    // Professional mode reveals the update buttons, and development mode shows the console; both
    // appear in the pictures.
    triggerAction(m_window.get(), QStringLiteral("professionalMode"));
    triggerAction(m_window.get(), QStringLiteral("developmentMode"));
    // Plugged in after both modes are on, so the page appears with the professional controls.
    QWidget *page = plugInAndWaitConnected(firstHeadsetDescription(), FirstPort, 1);
    QVERIFY(page);
    FIND_CHILD(console, QWidget, m_window, "scrollView");
    FIND_CHILD(search, QWidget, page, "searchUpdatesButton");
    FIND_CHILD(settingsTabs, QTabWidget, page, "settingsTabs");
    QCOMPARE(m_window->windowTitle(), messages::MainTitle());
    // Both must be on screen, or the screenshots would not show what they claim to.
    QVERIFY(console->isVisible());
    QVERIFY(search->isVisible());

    // Without the variable the row ends here after its checks, and no files are written.
    const QString folder = qEnvironmentVariable("ORBA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // Creates the folder and any missing parents.
    QVERIFY(QDir().mkpath(folder));
    // For the English row this writes main-window-en.png in the folder.
    QVERIFY(m_window->grab().save(QDir(folder).filePath(QStringLiteral("main-window-%1.png").arg(language))));
    // The second picture shows the second settings tab and is saved as main-window-en-settings.png
    // for English.
    settingsTabs->setCurrentIndex(1);
    QVERIFY(m_window->grab().save(QDir(folder).filePath(QStringLiteral("main-window-%1-settings.png").arg(language))));
}

// Creates the QApplication that the widgets need and runs every slot with its data rows.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
