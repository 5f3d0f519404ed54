/*
 * Drives the device configuration page through its controller under Qt Test, checking what the
 * page shows and which signals it raises. Each test function gets a fresh controller from init,
 * with English as the interface language, a fixed port name, and its view shown and exposed.
 * cleanup then fails the test if a modal box or dialog is still open, and checks that destroying
 * the controller also destroys the view, which the guarded pointer reveals. Tests reach widgets by
 * object name through FIND, drive them with simulated clicks and keys or call controller methods
 * directly, and watch outgoing signals with QSignalSpy. Modal questions are answered by
 * ModalAnswer handlers armed before the click that opens them and disarmed afterwards.
 */
#include "config/config_ui_state.h"
#include "device_page/device_config_page.h"
#include "device_page/device_config_page_controller.h"
#include "device_page/device_picture.h"
#include "device_page/switch_control.h"
#include "modal_answer.h"
#include "text/device_config_page_localization.h"
#include "text/messages.h"
#include "text/text_table.h"
#include "utils/version.h"
#include "window_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using Common::Properties::DeviceConfigPageLocalization;
using Common::Properties::messages;
using Status = DeviceUpdater::StatusBarMessageEnum;

// Finds a named control of the page and fails the test when it is missing.
#define FIND(var, Type, name) FIND_CHILD(var, Type, m_view, name)

namespace {

// Port name given to the controller in init; signals raised by the page carry it as their first
// argument, and the spies compare against it.
const QString Port = QStringLiteral("ttyACM7");
// Older and Newer differ in the third part, so a device on Older with Newer on offer counts as out
// of date in the enabling rules; swapping them puts an older version on offer, which enables
// nothing.
const QString Older = QStringLiteral("v1.2.3.4");
const QString Newer = QStringLiteral("v1.2.4.0");

} // namespace

// Each private slot is a test function that QTest runs with init before it and cleanup after it; a
// slot ending in _data supplies the rows for the slot of the same name without that suffix.
class TestDeviceConfigPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void newPage();
    void textsArePutOnThePageOnce();
    void statusLine_data();
    void statusLine();
    void languageSwitchReachesOnlyTheNextStatusLine();
    void controlsVisible();
    void updateControlsVisibility_data();
    void updateControlsVisibility();
    void settingsTabOutAndBack();
    void enablingRules_data();
    void enablingRules();
    void changeSurvivesDisabling();
    void updateDeviceButtonFollowsOnlyItsOwnRule();
    void resetButton_data();
    void resetButton();
    void userChangesMarkTheSettings_data();
    void userChangesMarkTheSettings();
    void fillingKeepsTheChangeFlag_data();
    void fillingKeepsTheChangeFlag();
    void controlsRoundTrip_data();
    void controlsRoundTrip();
    void mixedSwitchReadsOff();
    void uploadQuestion_data();
    void uploadQuestion();
    void updateFromFile_data();
    void updateFromFile();
    void updateDeviceButtonSelectsTheSettings_data();
    void updateDeviceButtonSelectsTheSettings();
    void pictures();
    void progressBar();
    void versions_data();
    void versions();
    void releasedOutletsAreLeftAlone();
    void screenshots_data();
    void screenshots();

private:
    // Shows versions and enables both groups, as a checked device with settings has it.
    void showDevice(const QString &deviceVersion, const QString &availableVersion);
    // Turns a switch by clicking it, as the user does.
    void changeASetting();

    // Owns the controller under test; it is replaced in init before each test function and reset
    // in cleanup.
    std::unique_ptr<DeviceConfigPageController> m_page;
    // Guarded pointer to the view the controller hands out; it turns null once the view widget is
    // deleted, which is how cleanup tells that the controller took its view with it.
    QPointer<DeviceConfigPage> m_view;
};

// The language is set before the controller is built because texts are put on the page only when
// it is built (see textsArePutOnThePageOnce). The window must be exposed before mouse clicks and
// visibility checks can be relied on.
void TestDeviceConfigPage::init()
{
    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
    m_page = std::make_unique<DeviceConfigPageController>();
    // ComPort is set before any action, so every signal the tests catch from this controller
    // carries Port.
    m_page->ComPort = Port;
    m_view = m_page->View();
    QVERIFY(m_view);
    // Same size as the screenshots use, so the layouts checked here match the saved pictures.
    m_view->resize(780, 460);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestDeviceConfigPage::cleanup()
{
    // Fails when CloseLeftovers reports that it had to close a box or dialog, so a modal opened by
    // one test cannot carry over into the next.
    QVERIFY2(!ModalAnswer::CloseLeftovers(), "a box or dialog was left open");
    // Resetting the controller must delete the view as well; the next check relies on the QPointer
    // going null for exactly that.
    m_page.reset();
    QVERIFY(!m_view);
}

void TestDeviceConfigPage::showDevice(const QString &deviceVersion, const QString &availableVersion)
{
    // Versions are set before SetUpdateControlsEnabled because the update-device button is
    // computed only when update enabling is applied, not when a version arrives (see
    // updateDeviceButtonFollowsOnlyItsOwnRule).
    m_page->SetControlsVisible(true);
    m_page->SetDeviceVersion(deviceVersion);
    m_page->SetAvailableVersion(availableVersion);
    m_page->SetUpdateControlsVisible(true);
    m_page->SetConfigControlsVisible(true);
    m_page->SetUpdateControlsEnabled(true);
    m_page->SetConfigControlsEnabled(true);
}

void TestDeviceConfigPage::changeASetting()
{
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(configPage, QWidget, "configPage");
    FIND(control, SwitchControl, "BTVolumeActive");
    // The settings tab is made current first so the switch is on screen when clicked. The click,
    // unlike filling by the program, is what marks the settings changed.
    tabs->setCurrentWidget(configPage);
    QTest::mouseClick(control, Qt::LeftButton);
}

void TestDeviceConfigPage::newPage()
{
    // A fresh controller starts with update controls visible, settings enabled, nothing changed,
    // professional mode off and an empty status line.
    QVERIFY(m_page->updateControlsVisible);
    QVERIFY(m_page->configControlsEnabled);
    QVERIFY(!m_page->configChanged());
    QVERIFY(!m_page->professionalMode);

    FIND(status, QLabel, "statusBarLabel");
    QCOMPARE(status->text(), QString());

    // Every control of the layout is there under its object name, with its kind of control.
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(updatePage, QWidget, "updatePage");
    FIND(configPage, QWidget, "configPage");
    // Update page at index 0 and settings page at index 1; settingsTabOutAndBack relies on this
    // order when the settings tab is removed and put back.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->indexOf(updatePage), 0);
    QCOMPARE(tabs->indexOf(configPage), 1);
    // QVERIFY2 prints the object name as the failure message, so a failure names the missing or
    // wrongly typed control; findChild with a type only matches widgets of that kind.
    for (const char *name : {"deviceVersionPanel", "availableVersionPanel", "voicePromptLanguagePanel",
                             "mutedIntervalPanel", "autoPowerOffPanel", "lowBatteryPanel", "BTVolumePanel",
                             "speechRecognitionPanel", "updateButtonsPanel", "configButtonsPanel", "statusBar"})
        QVERIFY2(m_view->findChild<QWidget *>(QLatin1String(name)), name);
    for (const char *name : {"deviceVersionLabel", "availableVersionLabel", "deviceVersion", "availableVersion",
                             "voicePromptLanguageLabel", "muteIntervalLabel", "autoPowerOffLabel", "lowBatteryLabel",
                             "BTVolumeLabel", "speechRecognitionLabel", "picture"})
        QVERIFY2(m_view->findChild<QLabel *>(QLatin1String(name)), name);
    for (const char *name :
         {"updateDeviceButton", "searchUpdatesButton", "updateFromLocalButton", "resetButton", "uploadConfigButton"})
        QVERIFY2(m_view->findChild<QPushButton *>(QLatin1String(name)), name);
    for (const char *name : {"voicePromptLanguage", "mutedInterval", "autoPowerOff", "lowBatteryInterval"})
        QVERIFY2(m_view->findChild<QComboBox *>(QLatin1String(name)), name);
    for (const char *name : {"BTVolumeActive", "speechRecognitionEnabled"})
        QVERIFY2(m_view->findChild<SwitchControl *>(QLatin1String(name)), name);
    QVERIFY2(m_view->findChild<QProgressBar *>(QStringLiteral("progressBar")), "progressBar");
}

void TestDeviceConfigPage::textsArePutOnThePageOnce()
{
    using T = DeviceConfigPageLocalization;
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(language, QComboBox, "voicePromptLanguage");
    FIND(muted, QComboBox, "mutedInterval");
    FIND(powerOff, QComboBox, "autoPowerOff");
    FIND(battery, QComboBox, "lowBatteryInterval");
    FIND(deviceVersionLabel, QLabel, "deviceVersionLabel");
    FIND(upload, QPushButton, "uploadConfigButton");

    QCOMPARE(tabs->tabText(0), T::UpdatePageTitle());
    QCOMPARE(tabs->tabText(1), T::ConfigurationPageTitle());
    QCOMPARE(deviceVersionLabel->text(), T::DeviceVersionLabel());
    QCOMPARE(upload->text(), T::UploadSettingsButtonLabel());
    // Entries per list: 3 languages, 8 mute intervals, 6 power-off intervals, 8 battery intervals.
    // The out-of-range rows of controlsRoundTrip depend on these counts; for example, position 8
    // of the mute list is past its last index 7 and reads back as -1.
    QCOMPARE(language->count(), 3);
    QCOMPARE(muted->count(), 8);
    QCOMPARE(powerOff->count(), 6);
    QCOMPARE(battery->count(), 8);
    QCOMPARE(language->itemText(2), T::VoicePromptLanguageItem2());
    QCOMPARE(muted->itemText(7), T::MicrophoneMutedNotificationIntervalItem7());
    QCOMPARE(powerOff->itemText(0), T::AutoPowerOffIntervalItem0());
    QCOMPARE(battery->itemText(4), T::LowBatteryNotificationIntervalItem4());

    // Exactly the five captions carry tool tips.
    QStringList withTips;
    // Walks every descendant widget and collects the names of those with a non-empty tool tip;
    // sorting makes the comparison independent of child order.
    for (QWidget *widget : m_view->findChildren<QWidget *>())
        if (!widget->toolTip().isEmpty())
            withTips << widget->objectName();
    withTips.sort();
    QCOMPARE(withTips, QStringList({"BTVolumeLabel", "autoPowerOffLabel", "lowBatteryLabel", "muteIntervalLabel",
                                    "speechRecognitionLabel"}));
    FIND(powerOffLabel, QLabel, "autoPowerOffLabel");
    QCOMPARE(powerOffLabel->toolTip(), T::AutoPowerOffIntervalTooltip());

    // A second reading of the view changes nothing, even in another language.
    const QString englishCaption = deviceVersionLabel->text();
    const QString englishEntry = muted->itemText(3);
    // After switching to German, the localization functions return new text (checked next) while
    // the existing widgets keep English, which shows texts are read only when the view is built.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("de"));
    QVERIFY(T::DeviceVersionLabel() != englishCaption);
    // View hands back the same widget instead of building a new one, and asking for it again does
    // not refill the lists: counts stay 3 and 8 and entries stay English.
    QCOMPARE(m_page->View(), m_view.data());
    QCOMPARE(language->count(), 3);
    QCOMPARE(muted->count(), 8);
    QCOMPARE(muted->itemText(3), englishEntry);
    QCOMPARE(deviceVersionLabel->text(), englishCaption);
}

void TestDeviceConfigPage::statusLine_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("line");

    const QString label = QStringLiteral("Headset");
    // Statuses with no text (0, 22 and -1) give an empty line, which also shows that a new message
    // replaces the earlier line rather than leaving it in place.
    QTest::newRow("0") << 0 << label << Newer << QString();
    QTest::newRow("22") << 22 << label << Newer << QString();
    QTest::newRow("-1") << -1 << label << Newer << QString();
    // Status 17 formats as label, colon, "installing firmware ", detail and an ellipsis. An empty
    // detail therefore leaves the trailing space before the ellipsis, and an empty label leaves
    // the line starting with the colon.
    QTest::newRow("17 with detail") << 17 << label << Newer << QStringLiteral("Headset: installing firmware v1.2.4.0…");
    QTest::newRow("17 without detail") << 17 << label << QString() << QStringLiteral("Headset: installing firmware …");
    QTest::newRow("17 without label") << 17 << QString() << Newer << QStringLiteral(": installing firmware v1.2.4.0…");
    // Status 8 uses only the label; the detail given is dropped.
    QTest::newRow("8 uses the label only") << 8 << label << Newer << QStringLiteral("Headset: connected");
    // A percent placeholder inside the label comes out literally, so the label is not used as a
    // format pattern after it is put into the line.
    QTest::newRow("placeholder inside the label stays")
        << 17 << QStringLiteral("ttyACM%2") << Newer << QStringLiteral("ttyACM%2: installing firmware v1.2.4.0…");
    QTest::newRow("1") << 1 << label << QString() << QStringLiteral("Headset: connecting…");
    QTest::newRow("21") << 21 << label << QString() << QStringLiteral("Headset: settings saved");
}

void TestDeviceConfigPage::statusLine()
{
    QFETCH(int, status);
    QFETCH(QString, label);
    QFETCH(QString, detail);
    QFETCH(QString, line);

    FIND(statusLabel, QLabel, "statusBarLabel");
    // A known line is set first so each row proves the second call overwrites it, including with
    // an empty line.
    m_page->SetStatusBarMessage(Status::Connected, {QStringLiteral("before"), QString()});
    // The cast lets any int reach the enum, including -1 and 22, which the page must turn into an
    // empty line.
    m_page->SetStatusBarMessage(Status(status), {label, detail});
    QCOMPARE(statusLabel->text(), line);
}

void TestDeviceConfigPage::languageSwitchReachesOnlyTheNextStatusLine()
{
    FIND(statusLabel, QLabel, "statusBarLabel");
    FIND(deviceVersionLabel, QLabel, "deviceVersionLabel");
    FIND(powerOff, QComboBox, "autoPowerOff");
    const QString englishCaption = deviceVersionLabel->text();
    const QString englishEntry = powerOff->itemText(1);

    // The line is built from the language current at the time of the call.
    m_page->SetStatusBarMessage(Status::Connected, {QStringLiteral("Headset"), QString()});
    QCOMPARE(statusLabel->text(), QStringLiteral("Headset: connected"));

    // Switching the language leaves the shown status line as it is; only the next
    // SetStatusBarMessage call formats in German, while captions and list entries stay English.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("de"));
    QCOMPARE(statusLabel->text(), QStringLiteral("Headset: connected"));
    m_page->SetStatusBarMessage(Status::InstallUpdate, {QStringLiteral("Headset"), Newer});
    QCOMPARE(statusLabel->text(), QStringLiteral("Headset: Firmware v1.2.4.0 wird installiert…"));
    QCOMPARE(deviceVersionLabel->text(), englishCaption);
    QCOMPARE(powerOff->itemText(1), englishEntry);
    QVERIFY(DeviceConfigPageLocalization::DeviceVersionLabel() != englishCaption);
}

void TestDeviceConfigPage::controlsVisible()
{
    FIND(progress, QProgressBar, "progressBar");
    FIND(statusLabel, QLabel, "statusBarLabel");
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(picture, QLabel, "picture");

    m_page->SetControlsVisible(false);
    // isHidden reads the widget's own hidden flag, while isVisible also needs every ancestor
    // shown. The picture staying visible therefore means it is outside what SetControlsVisible
    // hides.
    QVERIFY(progress->isHidden());
    QVERIFY(statusLabel->isHidden());
    QVERIFY(tabs->isHidden());
    QVERIFY(picture->isVisible());

    m_page->SetControlsVisible(true);
    // Showing again restores all three, so hiding does not delete or detach them.
    QVERIFY(progress->isVisible());
    QVERIFY(statusLabel->isVisible());
    QVERIFY(tabs->isVisible());
}

void TestDeviceConfigPage::updateControlsVisibility_data()
{
    QTest::addColumn<bool>("professional");
    QTest::addColumn<bool>("visible");
    // professionalLater is -1 to skip UpdateProfessionalMode, 0 to switch it off and 1 to switch
    // it on after the visibility call.
    QTest::addColumn<int>("professionalLater");
    QTest::addColumn<bool>("rowsShown");
    QTest::addColumn<bool>("professionalShown");

    QTest::newRow("visible, professional off") << false << true << -1 << true << false;
    QTest::newRow("visible, then professional on") << false << true << 1 << true << true;
    QTest::newRow("visible, professional on") << true << true << -1 << true << true;
    QTest::newRow("visible, then professional off") << true << true << 0 << true << false;
    // With update controls hidden, professional mode cannot show the search and file buttons,
    // whether it was on before or turned on afterwards.
    QTest::newRow("hidden, professional on") << true << false << -1 << false << false;
    QTest::newRow("hidden, then professional on") << false << false << 1 << false << false;
}

void TestDeviceConfigPage::updateControlsVisibility()
{
    QFETCH(bool, professional);
    QFETCH(bool, visible);
    QFETCH(int, professionalLater);
    QFETCH(bool, rowsShown);
    QFETCH(bool, professionalShown);

    FIND(deviceRow, QWidget, "deviceVersionPanel");
    FIND(availableRow, QWidget, "availableVersionPanel");
    FIND(updateDevice, QPushButton, "updateDeviceButton");
    FIND(search, QPushButton, "searchUpdatesButton");
    FIND(fromFile, QPushButton, "updateFromLocalButton");

    // professionalMode is written directly before the visibility call, while the later change goes
    // through UpdateProfessionalMode; both orders must give the same buttons.
    m_page->professionalMode = professional;
    m_page->SetUpdateControlsVisible(visible);
    if (professionalLater >= 0)
        m_page->UpdateProfessionalMode(professionalLater == 1);

    QCOMPARE(m_page->updateControlsVisible, visible);
    // Own hidden flags are compared rather than isVisible, so the check does not depend on which
    // tab is current.
    QCOMPARE(!deviceRow->isHidden(), rowsShown);
    QCOMPARE(!availableRow->isHidden(), rowsShown);
    QCOMPARE(!updateDevice->isHidden(), rowsShown);
    QCOMPARE(!search->isHidden(), professionalShown);
    QCOMPARE(!fromFile->isHidden(), professionalShown);
}

void TestDeviceConfigPage::settingsTabOutAndBack()
{
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(updatePage, QWidget, "updatePage");
    FIND(configPage, QWidget, "configPage");
    FIND(language, QComboBox, "voicePromptLanguage");
    QSignalSpy uploads(m_page.get(), &DeviceConfigPageController::UploadConfigButtonPressed);
    // The settings tab is current before it is removed, so removing it must move the selection to
    // the update page.
    tabs->setCurrentWidget(configPage);

    // Hiding the config controls takes the tab out of the tab widget rather than only hiding it:
    // count drops to 1 and indexOf gives -1.
    m_page->SetConfigControlsVisible(false);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->indexOf(configPage), -1);
    QCOMPARE(tabs->currentWidget(), updatePage);

    // The update-device action has no settings tab to select: nothing changes.
    m_page->PressUpdateDeviceButton();
    QCOMPARE(tabs->currentWidget(), updatePage);
    QCOMPARE(tabs->count(), 1);

    // Bringing it back reinserts it at index 1 with its localized title and its list entries
    // intact, without selecting it.
    m_page->SetConfigControlsVisible(true);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->indexOf(configPage), 1);
    QCOMPARE(tabs->tabText(1), DeviceConfigPageLocalization::ConfigurationPageTitle());
    QCOMPARE(tabs->currentWidget(), updatePage);
    QCOMPARE(language->count(), 3);

    // Showing it again while it is there adds no second tab.
    m_page->SetConfigControlsVisible(true);
    QCOMPARE(tabs->count(), 2);
    // None of the tab moves, nor the update-device action, raises an upload.
    QCOMPARE(uploads.count(), 0);
}

void TestDeviceConfigPage::enablingRules_data()
{
    // After the versions come the columns for whether a setting is changed by a click and the
    // enabling given to both groups, then the expected states of the upload, reset and
    // update-device buttons.
    QTest::addColumn<QString>("deviceVersion");
    QTest::addColumn<QString>("availableVersion");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("updateDevice");

    const QString none;
    // Upload is enabled by a change or by an update on offer, meaning a known device version older
    // than the available one; reset needs a change; update-device needs the update on offer. All
    // three also need enabling.
    QTest::newRow("no change, nothing newer") << Older << none << false << true << false << false << false;
    QTest::newRow("change, nothing newer") << Older << none << true << true << true << true << false;
    QTest::newRow("no change, newer") << Older << Newer << false << true << true << false << true;
    QTest::newRow("change, newer") << Older << Newer << true << true << true << true << true;
    QTest::newRow("equal versions") << Newer << Newer << false << true << false << false << false;
    QTest::newRow("older on offer") << Newer << Older << false << true << false << false << false;
    // An unknown device version counts as nothing to update, even with Newer on offer, so neither
    // upload nor update-device is enabled.
    QTest::newRow("device version unknown") << none << Newer << false << true << false << false << false;
    // An empty, not null, available string behaves like no version at all.
    QTest::newRow("available empty") << Older << QStringLiteral("") << false << true << false << false << false;
    // With enabling off, each of these buttons is off whatever the changes or versions, while the
    // change flag itself stays as the click left it.
    QTest::newRow("disabled, change, newer") << Older << Newer << true << false << false << false << false;
    QTest::newRow("disabled, nothing") << Older << none << false << false << false << false << false;
}

void TestDeviceConfigPage::enablingRules()
{
    QFETCH(QString, deviceVersion);
    QFETCH(QString, availableVersion);
    QFETCH(bool, changed);
    QFETCH(bool, enabled);
    QFETCH(bool, upload);
    QFETCH(bool, reset);
    QFETCH(bool, updateDevice);

    FIND(uploadButton, QPushButton, "uploadConfigButton");
    FIND(resetButton, QPushButton, "resetButton");
    FIND(updateDeviceButton, QPushButton, "updateDeviceButton");
    FIND(search, QPushButton, "searchUpdatesButton");
    FIND(fromFile, QPushButton, "updateFromLocalButton");

    // Versions and enabling come first, then the click, then the row's enabling is applied to both
    // groups, so the rules run with every input already in place.
    showDevice(deviceVersion, availableVersion);
    if (changed)
        changeASetting();
    QCOMPARE(m_page->configChanged(), changed);
    m_page->SetConfigControlsEnabled(enabled);
    m_page->SetUpdateControlsEnabled(enabled);

    QCOMPARE(m_page->configControlsEnabled, enabled);
    // Each of the six settings controls follows the settings group's enabling directly, with no
    // further rule.
    for (const char *name : {"voicePromptLanguage", "mutedInterval", "autoPowerOff", "lowBatteryInterval",
                             "BTVolumeActive", "speechRecognitionEnabled"}) {
        auto *control = m_view->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control && control->isEnabled() == enabled, name);
    }
    QCOMPARE(uploadButton->isEnabled(), upload);
    QCOMPARE(resetButton->isEnabled(), reset);
    QCOMPARE(updateDeviceButton->isEnabled(), updateDevice);
    // The search and file buttons follow the update group's enabling alone, with no version rule.
    QCOMPARE(search->isEnabled(), enabled);
    QCOMPARE(fromFile->isEnabled(), enabled);
    QCOMPARE(m_page->configChanged(), changed);
}

void TestDeviceConfigPage::changeSurvivesDisabling()
{
    FIND(uploadButton, QPushButton, "uploadConfigButton");
    FIND(resetButton, QPushButton, "resetButton");
    showDevice(Older, QString());
    changeASetting();

    // Disabling the settings group disables upload and reset, but the change flag stays set, and
    // re-enabling restores both buttons.
    m_page->SetConfigControlsEnabled(false);
    QVERIFY(m_page->configChanged());
    QVERIFY(!uploadButton->isEnabled());
    QVERIFY(!resetButton->isEnabled());

    m_page->SetConfigControlsEnabled(true);
    QVERIFY(uploadButton->isEnabled());
    QVERIFY(resetButton->isEnabled());

    // The flag's setter applies the rule at once, with the enabling last given.
    m_page->setConfigChanged(false);
    QVERIFY(!uploadButton->isEnabled());
    QVERIFY(!resetButton->isEnabled());
    // Setting the flag while the group is disabled leaves upload off, since the setter uses the
    // enabling last given.
    m_page->SetConfigControlsEnabled(false);
    m_page->setConfigChanged(true);
    QVERIFY(!uploadButton->isEnabled());
}

void TestDeviceConfigPage::updateDeviceButtonFollowsOnlyItsOwnRule()
{
    FIND(updateDeviceButton, QPushButton, "updateDeviceButton");
    showDevice(Older, QString());
    QVERIFY(!updateDeviceButton->isEnabled());

    // A newer version arriving later changes no button until the rule runs again.
    m_page->SetAvailableVersion(Newer);
    QVERIFY(!updateDeviceButton->isEnabled());
    // SetUpdateControlsEnabled is what recomputes the update-device button from the current
    // versions: Older against Newer enables it, and disabling the group turns it off again.
    m_page->SetUpdateControlsEnabled(true);
    QVERIFY(updateDeviceButton->isEnabled());
    m_page->SetUpdateControlsEnabled(false);
    QVERIFY(!updateDeviceButton->isEnabled());
}

void TestDeviceConfigPage::resetButton_data()
{
    QTest::addColumn<QString>("availableVersion");
    QTest::addColumn<bool>("uploadAfter");
    // After a reset the change is gone, so upload stays enabled only while a newer version is
    // still on offer.
    QTest::newRow("nothing newer") << QString() << false;
    QTest::newRow("newer on offer") << Newer << true;
}

void TestDeviceConfigPage::resetButton()
{
    QFETCH(QString, availableVersion);
    QFETCH(bool, uploadAfter);

    FIND(uploadButton, QPushButton, "uploadConfigButton");
    FIND(reset, QPushButton, "resetButton");
    QSignalSpy resets(m_page.get(), &DeviceConfigPageController::ResetButtonPressed);
    showDevice(Older, availableVersion);
    changeASetting();
    QVERIFY(reset->isEnabled());

    // Clicking reset clears the change flag, disables reset and raises ResetButtonPressed once,
    // with the port as its argument.
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(!m_page->configChanged());
    QVERIFY(!reset->isEnabled());
    QCOMPARE(uploadButton->isEnabled(), uploadAfter);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(resets.at(0).at(0).toString(), Port);
}

void TestDeviceConfigPage::userChangesMarkTheSettings_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("voicePromptLanguage") << QStringLiteral("voicePromptLanguage");
    QTest::newRow("mutedInterval") << QStringLiteral("mutedInterval");
    QTest::newRow("autoPowerOff") << QStringLiteral("autoPowerOff");
    QTest::newRow("lowBatteryInterval") << QStringLiteral("lowBatteryInterval");
    QTest::newRow("BTVolumeActive") << QStringLiteral("BTVolumeActive");
    QTest::newRow("speechRecognitionEnabled") << QStringLiteral("speechRecognitionEnabled");
}

void TestDeviceConfigPage::userChangesMarkTheSettings()
{
    QFETCH(QString, control);

    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(configPage, QWidget, "configPage");
    FIND(uploadButton, QPushButton, "uploadConfigButton");
    auto *widget = m_view->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    showDevice(Older, QString());
    tabs->setCurrentWidget(configPage);

    // Filling by the program marks nothing.
    m_page->UpdateUIFromConfig({QStringLiteral("HS-20"), 1, 2, 3, 4, true, 0, true});
    QVERIFY(!m_page->configChanged());

    // Lists are given focus and then the Down key, which moves the selection to the next entry;
    // switches take a mouse click. Either user path must set the flag and enable upload.
    if (auto *box = qobject_cast<QComboBox *>(widget)) {
        widget->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
    } else {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    QVERIFY(m_page->configChanged());
    QVERIFY(uploadButton->isEnabled());
}

void TestDeviceConfigPage::fillingKeepsTheChangeFlag_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("set") << true;
    QTest::newRow("clear") << false;
}

void TestDeviceConfigPage::fillingKeepsTheChangeFlag()
{
    QFETCH(bool, changed);
    FIND(reset, QPushButton, "resetButton");
    showDevice(Older, QString());
    if (changed)
        changeASetting();

    // Refilling with different values neither sets nor clears the flag: an earlier click stays
    // marked, an untouched page stays clean, and reset follows the flag.
    m_page->UpdateUIFromConfig({QStringLiteral("HS-20"), 2, 7, 5, 7, false, 3, false});
    QCOMPARE(m_page->configChanged(), changed);
    QCOMPARE(reset->isEnabled(), changed);
}

void TestDeviceConfigPage::controlsRoundTrip_data()
{
    // Each row gives a record to fill the page with and the record the upload signal must carry
    // back.
    QTest::addColumn<ConfigUIState>("state");
    QTest::addColumn<ConfigUIState>("record");

    const ConfigUIState first{QStringLiteral("HS-20 Pro"), 0, 0, 0, 0, false, 0, false};
    // The four positions are the last index of each list, one below the counts 3, 8, 6 and 8, so
    // they must come back unchanged.
    const ConfigUIState last{QStringLiteral("Crew 4"), 2, 7, 5, 7, true, 2, true};
    const ConfigUIState mixed{QString(), 1, 3, 2, 6, true, 1, false};
    // Position -1 selects no entry in each list and reads back as -1; the name and the other
    // fields pass through unchanged.
    const ConfigUIState none{QStringLiteral("x"), -1, -1, -1, -1, false, 0, true};
    QTest::newRow("first entries") << first << first;
    QTest::newRow("last entries") << last << last;
    QTest::newRow("mixed, no name") << mixed << mixed;
    QTest::newRow("no entry selected") << none << none;
    // Positions beyond a list read back as -1: language 3 with 3 entries, mute 8 with 8, power-off
    // 6 with 6, battery 99 with 8. The seventh field is not a list position and comes back as
    // given, here 7.
    QTest::newRow("positions past the lists") << ConfigUIState{QStringLiteral("y"), 3, 8, 6, 99, true, 7, true}
                                              << ConfigUIState{QStringLiteral("y"), -1, -1, -1, -1, true, 7, true};
    // Negative positions other than -1 also read back as -1, while in-range values in the same
    // record keep their place.
    QTest::newRow("negative positions") << ConfigUIState{QStringLiteral("z"), -5, 2, -2, 1, false, 1, false}
                                        << ConfigUIState{QStringLiteral("z"), -1, 2, -1, 1, false, 1, false};
}

void TestDeviceConfigPage::controlsRoundTrip()
{
    QFETCH(ConfigUIState, state);
    QFETCH(ConfigUIState, record);

    QSignalSpy uploads(m_page.get(), &DeviceConfigPageController::UploadConfigButtonPressed);
    showDevice(Older, QString());
    // An earlier fill with other values comes first, so each row proves the second fill replaces
    // every control rather than keeping old selections.
    m_page->UpdateUIFromConfig({QStringLiteral("earlier"), 1, 1, 1, 1, true, 9, true});
    m_page->UpdateUIFromConfig(state);

    FIND(language, QComboBox, "voicePromptLanguage");
    QCOMPARE(language->currentIndex(), record.VoicePromptLanguage);
    // With no entry selected, the language box shows empty text.
    if (record.VoicePromptLanguage < 0)
        QCOMPARE(language->currentText(), QString());

    // Nothing is changed and nothing newer is on offer: the record goes out at once.
    m_page->uploadConfigButton_Pressed();
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(uploads.at(0).at(0).toString(), Port);
    // The record is compared as a whole, so every field read back from the controls must match the
    // row's expected record.
    QCOMPARE(uploads.at(0).at(1).value<ConfigUIState>(), record);
}

void TestDeviceConfigPage::mixedSwitchReadsOff()
{
    QSignalSpy uploads(m_page.get(), &DeviceConfigPageController::UploadConfigButtonPressed);
    FIND(volume, SwitchControl, "BTVolumeActive");
    FIND(speech, SwitchControl, "speechRecognitionEnabled");
    m_page->UpdateUIFromConfig({QStringLiteral("HS"), 0, 0, 0, 0, true, 0, true});
    // A partially checked switch reads as off in the uploaded record; the other switch keeps the
    // value it was filled with and is still on.
    volume->setCheckState(Qt::PartiallyChecked);

    // Nothing is changed and no versions are shown, so no question is asked and the upload goes
    // out at once.
    m_page->uploadConfigButton_Pressed();
    QCOMPARE(uploads.count(), 1);
    const auto record = uploads.at(0).at(1).value<ConfigUIState>();
    QVERIFY(!record.BTVolumePromptsActive);
    QVERIFY(record.SpeechActivationEnabled);
    QVERIFY(speech->isOn());
}

void TestDeviceConfigPage::uploadQuestion_data()
{
    QTest::addColumn<QString>("availableVersion");
    QTest::addColumn<QString>("answer");
    // answer is the button the handler clicks; a null answer marks the row where no question is
    // expected, and raised tells whether the upload signal follows.
    QTest::addColumn<bool>("raised");

    QTest::newRow("newer, Yes") << Newer << QStringLiteral("Yes") << true;
    QTest::newRow("newer, No") << Newer << QStringLiteral("No") << false;
    QTest::newRow("nothing newer: no question") << QString() << QString() << true;
}

void TestDeviceConfigPage::uploadQuestion()
{
    QFETCH(QString, availableVersion);
    QFETCH(QString, answer);
    QFETCH(bool, raised);

    FIND(upload, QPushButton, "uploadConfigButton");
    QSignalSpy uploads(m_page.get(), &DeviceConfigPageController::UploadConfigButtonPressed);
    showDevice(Older, availableVersion);
    // Language position 0 is filled before the click, so the sent record shows whether the refill
    // inside the handler, which sets 2, was picked up.
    m_page->UpdateUIFromConfig({QStringLiteral("HS"), 0, 1, 2, 3, false, 0, false});
    changeASetting();
    QVERIFY(upload->isEnabled());

    bool asked = false;
    QString text;
    QString caption;
    // The handler runs when a message box opens during the click; it records the box texts,
    // refills the page, and then answers.
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        auto *box = static_cast<QMessageBox *>(modal);
        asked = true;
        text = box->informativeText();
        caption = box->text();
        // The updater may refill the page while the user decides; the record is read after the answer.
        m_page->UpdateUIFromConfig({QStringLiteral("HS"), 2, 1, 2, 3, true, 0, false});
        // A null answer falls back to No, so even an unexpected question in the no-newer row gets
        // closed, and the asked flag still reports it.
        ModalAnswer::ClickButtonOf(box, answer.isNull() ? QStringLiteral("No") : answer);
    });
    QTest::mouseClick(upload, Qt::LeftButton);
    ModalAnswer::Disarm();

    // A question is asked only when a newer version is on offer.
    QCOMPARE(asked, !answer.isNull());
    if (asked) {
        QCOMPARE(text, messages::NewUpdateSingle());
        QCOMPARE(caption, messages::SearchForUpdate());
    }
    // Answering No withholds the upload; Yes, or no question at all, sends it once.
    QCOMPARE(uploads.count(), raised ? 1 : 0);
    if (!raised)
        return;
    const auto record = uploads.at(0).at(1).value<ConfigUIState>();
    QCOMPARE(uploads.at(0).at(0).toString(), Port);
    // Position 2 proves the record was read after the answer, from the refilled controls; without
    // a question, the 0 filled before the click goes out.
    QCOMPARE(record.VoicePromptLanguage, asked ? 2 : 0);
}

void TestDeviceConfigPage::updateFromFile_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("raised");

    QTest::newRow("No: no dialog") << QStringLiteral("No") << QString() << false << false;
    QTest::newRow("Yes, cancelled") << QStringLiteral("Yes") << QString() << true << false;
    QTest::newRow("Yes, package chosen") << QStringLiteral("Yes") << QStringLiteral("orba-fw-2.1.zip") << true << true;
}

void TestDeviceConfigPage::updateFromFile()
{
    QFETCH(QString, answer);
    QFETCH(QString, file);
    QFETCH(bool, dialogShown);
    QFETCH(bool, raised);

    // The signal is expected to carry the full path in the home folder, while the dialog is given
    // only the bare file name, so the file is created there for the dialog to find.
    const QString home = QDir::homePath();
    QVERIFY(QDir().mkpath(home));
    const QString package = QDir(home).filePath(QStringLiteral("orba-fw-2.1.zip"));
    QFile packageFile(package);
    // Opening for writing and closing at once leaves an empty file at that path.
    QVERIFY(packageFile.open(QIODevice::WriteOnly));
    packageFile.close();

    FIND(fromFile, QPushButton, "updateFromLocalButton");
    QSignalSpy picks(m_page.get(), &DeviceConfigPageController::UpdateFromLocalButtonPressed);
    showDevice(Older, QString());
    // The file button is shown only in professional mode.
    m_page->UpdateProfessionalMode(true);
    QVERIFY(fromFile->isVisible());

    QString text;
    QString caption;
    bool sawDialog = false;
    // The question handler arms the file-dialog handler before it clicks its answer, because
    // answering Yes opens the dialog within the same click.
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        auto *box = static_cast<QMessageBox *>(modal);
        text = box->informativeText();
        caption = box->text();
        ModalAnswer::Arm(ModalAnswer::isFileDialog, [&](QWidget *dialog) {
            sawDialog = true;
            // A null file cancels the dialog, so no pick is raised.
            if (file.isNull())
                ModalAnswer::CancelFileDialogIn(dialog);
            else
                ModalAnswer::ChooseFileIn(dialog, file);
        });
        ModalAnswer::ClickButtonOf(box, answer);
    });
    QTest::mouseClick(fromFile, Qt::LeftButton);
    ModalAnswer::Disarm();

    // The same question is asked in every row, even when the answer then is No.
    QCOMPARE(text, messages::DoLocalUpdate());
    QCOMPARE(caption, messages::LocalUpdate());
    QCOMPARE(sawDialog, dialogShown);
    QCOMPARE(picks.count(), raised ? 1 : 0);
    if (raised) {
        QCOMPARE(picks.at(0).at(0).toString(), Port);
        QCOMPARE(picks.at(0).at(1).toString(), package);
    }
    // Removal runs only when every check above passed, since a failed QCOMPARE returns from the
    // function early.
    QFile::remove(package);
}

void TestDeviceConfigPage::updateDeviceButtonSelectsTheSettings_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("button") << true;
    QTest::newRow("PressUpdateDeviceButton") << false;
}

void TestDeviceConfigPage::updateDeviceButtonSelectsTheSettings()
{
    QFETCH(bool, byButton);

    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(configPage, QWidget, "configPage");
    FIND(updateDevice, QPushButton, "updateDeviceButton");
    // Every outgoing button signal is watched, to show that the update-device action raises none
    // of them.
    QSignalSpy search(m_page.get(), &DeviceConfigPageController::SearchUpdatesButtonPressed);
    QSignalSpy local(m_page.get(), &DeviceConfigPageController::UpdateFromLocalButtonPressed);
    QSignalSpy device(m_page.get(), &DeviceConfigPageController::UpdateDeviceButtonPressed);
    QSignalSpy reset(m_page.get(), &DeviceConfigPageController::ResetButtonPressed);
    QSignalSpy upload(m_page.get(), &DeviceConfigPageController::UploadConfigButtonPressed);
    // Older with Newer on offer enables the update-device button, so the click lands on an enabled
    // button.
    showDevice(Older, Newer);
    QVERIFY(tabs->currentWidget() != configPage);
    QVERIFY(updateDevice->isEnabled());

    if (byButton)
        QTest::mouseClick(updateDevice, Qt::LeftButton);
    else
        m_page->PressUpdateDeviceButton();

    // Either way, the action only switches to the settings tab, with no signal and no modal left
    // open.
    QCOMPARE(tabs->currentWidget(), configPage);
    QCOMPARE(search.count() + local.count() + device.count() + reset.count() + upload.count(), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDeviceConfigPage::pictures()
{
    FIND(picture, QLabel, "picture");
    const QImage connected = DevicePicture::Named(DevicePicture::Connected).toImage();
    const QImage disconnected = DevicePicture::Named(DevicePicture::Disconnected).toImage();
    QVERIFY(!connected.isNull());
    QVERIFY(!disconnected.isNull());
    QVERIFY(connected != disconnected);
    // Connected and Disconnected are the name strings themselves, 11 and 15 characters long; Named
    // returns a null pixmap for an unknown name.
    QCOMPARE(DevicePicture::Connected.size(), 11);
    QCOMPARE(DevicePicture::Disconnected.size(), 15);
    QVERIFY(DevicePicture::Named(QStringLiteral("NoSuchImage")).isNull());

    // The label must show exactly the named pictures; they are compared as images because pixmaps
    // do not compare by content.
    m_page->SetPictureConnected();
    QCOMPARE(picture->pixmap().toImage(), connected);
    m_page->SetPictureDisconnected();
    QCOMPARE(picture->pixmap().toImage(), disconnected);
}

void TestDeviceConfigPage::progressBar()
{
    FIND(bar, QProgressBar, "progressBar");
    m_page->SetProgressBarMaxValue(40);
    m_page->SetProgressBarValue(10);
    QCOMPARE(bar->maximum(), 40);
    QCOMPARE(bar->value(), 10);

    // Spinning sets the range to 0 to 0, which the bar shows as busy; a value set meanwhile does
    // not bring the maximum back.
    m_page->SetProgressBarSpinning();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    m_page->SetProgressBarValue(25);
    QCOMPARE(bar->maximum(), 0);

    // Going back restores the earlier maximum of 40 and shows the value 25 that was given while
    // spinning.
    m_page->SetProgressBarContinious();
    QCOMPARE(bar->maximum(), 40);
    QCOMPARE(bar->value(), 25);

    // Value and maximum are not related by the page; the bar shows a value past the end as full.
    m_page->SetProgressBarValue(55);
    // The bar reports 40 for a value of 55 with maximum 40, then 55 once the maximum grows to 80,
    // so the page keeps the value it was given and applies it again.
    QCOMPARE(bar->value(), 40);
    m_page->SetProgressBarMaxValue(80);
    QCOMPARE(bar->value(), 55);
}

void TestDeviceConfigPage::versions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("version") << Newer << Newer;
    // A null string shows the text of the invalid version, while an empty string shows nothing;
    // both labels behave the same.
    QTest::newRow("absent") << QString() << Utils::VersionToString(Utils::InvalidVersion);
    QTest::newRow("empty") << QStringLiteral("") << QString();
}

void TestDeviceConfigPage::versions()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    FIND(device, QLabel, "deviceVersion");
    FIND(available, QLabel, "availableVersion");
    m_page->SetDeviceVersion(text);
    m_page->SetAvailableVersion(text);
    QCOMPARE(device->text(), shown);
    QCOMPARE(available->text(), shown);
}

void TestDeviceConfigPage::releasedOutletsAreLeftAlone()
{
    FIND(status, QLabel, "statusBarLabel");
    // After ReleaseDesignerOutlets, controller calls must run without failing; the status line,
    // the only thing checked, stays empty even after a message is set.
    m_page->ReleaseDesignerOutlets();
    showDevice(Older, Newer);
    m_page->SetStatusBarMessage(Status::Connected, {QStringLiteral("Headset"), QString()});
    m_page->UpdateUIFromConfig({});
    m_page->PressUpdateDeviceButton();
    QCOMPARE(status->text(), QString());
}

namespace {

// Grabs the widget into a pixmap and saves it as name.png in folder, returning whether the save
// succeeded.
bool savePicture(QWidget *page, const QString &folder, const QString &name)
{
    // Layouts settle through posted events; the picture must show them settled.
    QCoreApplication::sendPostedEvents();
    return page->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

void TestDeviceConfigPage::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("de") << QStringLiteral("de");
}

// Saves pictures of the page for review when ORBA_SCREENSHOT_DIR names a folder.
void TestDeviceConfigPage::screenshots()
{
    QFETCH(QString, language);
    const QString folder = qEnvironmentVariable("ORBA_SCREENSHOT_DIR");
    // Without the variable both rows are skipped, so a normal run saves nothing.
    if (folder.isEmpty())
        QSKIP("ORBA_SCREENSHOT_DIR is not set");
    // A page made after the switch speaks the new language.
    Common::Properties::SetInterfaceLanguage(language);
    // Replacing m_page destroys the controller made in init; m_view is then pointed at the new
    // view, so cleanup checks the new one.
    m_page = std::make_unique<DeviceConfigPageController>();
    m_view = m_page->View();
    m_view->resize(780, 460);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    FIND(tabs, QTabWidget, "settingsTabs");
    FIND(configPage, QWidget, "configPage");
    showDevice(Older, Newer);
    // Professional mode shows every update button, so the picture covers all of them.
    m_page->UpdateProfessionalMode(true);
    m_page->SetPictureConnected();
    m_page->SetProgressBarMaxValue(100);
    m_page->SetProgressBarValue(40);
    m_page->SetStatusBarMessage(Status::InstallUpdate, {QStringLiteral("Headset"), Newer});
    m_page->UpdateUIFromConfig({QStringLiteral("HS-20"), 1, 2, 3, 4, true, 0, false});
    // The first picture is taken on the update tab and the second after switching to the settings
    // tab.
    QVERIFY(savePicture(m_view, folder, QStringLiteral("device_page_update_") + language));
    tabs->setCurrentWidget(configPage);
    QVERIFY(savePicture(m_view, folder, QStringLiteral("device_page_settings_") + language));

    // A second, local controller with its controls hidden and the disconnected picture; it is
    // destroyed when the function returns, before cleanup runs.
    DeviceConfigPageController empty;
    empty.View()->resize(m_view->size());
    empty.SetControlsVisible(false);
    empty.SetPictureDisconnected();
    empty.View()->show();
    QVERIFY(QTest::qWaitForWindowExposed(empty.View()));
    QVERIFY(savePicture(empty.View(), folder, QStringLiteral("device_page_none_") + language));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every test slot; the moc include
// supplies the meta-object for this class, which is declared in the .cpp file.
QTEST_MAIN(TestDeviceConfigPage)
#include "tst_device_config_page.moc"
