/*
 * Drives one device page: the updater's status, progress, version and picture calls become widget
 * settings, and the user's clicks become signals that carry ComPort. Status, progress and the
 * visibility and enable flags are kept in fields, so they can be applied again later, for example
 * on a language change or a progress-mode switch. The configuration-changed flag controls whether
 * the upload and reset buttons are enabled. Once ReleaseDesignerOutlets has cleared m_ui, the
 * setters only store values and leave the widgets alone.
 */
#include "device_config_page_controller.h"

#include "device_config_page.h"
#include "device_picture.h"
#include "message_box/flexible_message_box.h"
#include "text/device_config_page_localization.h"
#include "text/messages.h"
#include "ui_device_config_page.h"
#include "update_file_picker.h"
#include "utils/version.h"

#include <QComboBox>

#include <array>

using Common::Properties::DeviceConfigPageLocalization;
using Common::Properties::messages;
using Status = DeviceUpdater::StatusBarMessageEnum;

namespace {

// Maps each status to its localized format, which fillStatus then fills with the label and detail.
QString statusFormat(Status status)
{
    switch (status) {
    case Status::Pinging:
        return messages::StatusPinging();
    case Status::PingFailed:
        return messages::StatusPingFailed();
    case Status::QueryVersion:
        return messages::StatusQueryVersion();
    case Status::QueryVersionFailed:
        return messages::StatusQueryVersionFailed();
    case Status::ConnectedNoConfig:
        return messages::StatusConnectedNoConfig();
    case Status::QueryConfig:
        return messages::StatusQueryConfig();
    case Status::QueryConfigFailed:
        return messages::StatusQueryConfigFailed();
    case Status::Connected:
        return messages::StatusConnected();
    case Status::SearchUpdates:
        return messages::StatusSearchUpdates();
    case Status::NoUpdates:
        return messages::StatusNoUpdates();
    case Status::DownloadUpdate:
        return messages::StatusDownloadUpdate();
    case Status::DownloadUpdateFailed:
        return messages::StatusDownloadUpdateFailed();
    case Status::DownloadUpdateComplete:
        return messages::StatusDownloadUpdateComplete();
    case Status::InstallUpdateFailed:
        return messages::StatusInstallUpdateFailed();
    case Status::ExtractUpdate:
        return messages::StatusExtractUpdate();
    case Status::ExtractUpdateFailed:
        return messages::StatusExtractUpdateFailed();
    case Status::InstallUpdate:
        return messages::StatusInstallUpdate();
    case Status::InstallUpdateComplete:
        return messages::StatusInstallUpdateComplete();
    case Status::UploadConfigFailed:
        return messages::StatusUploadConfigFailed();
    case Status::UploadConfig:
        return messages::StatusUploadConfig();
    case Status::UploadConfigComplete:
        return messages::StatusUploadConfigComplete();
    }
    // Only a value outside the listed enumerators reaches this line, and the status bar then shows
    // nothing.
    return QStringLiteral("");
}

// Fills %1 and %2 in one pass, so a format may use either, both or none, and a "%2" inside the label stays text.
QString fillStatus(const QString &format, const QString &label, const QString &detail)
{
    QString line;
    line.reserve(format.size() + label.size() + detail.size());
    // For example, format "%1: %2" with label "A%2" and detail "x" gives "A%2: x". A "%" at the
    // end or before any other character is copied as is, so "%%1" gives "%" followed by the label.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('1') || next == QLatin1Char('2')) {
                line += next == QLatin1Char('1') ? label : detail;
                ++i;
                continue;
            }
        }
        line += c;
    }
    return line;
}

// The box is cleared first, so a language change replaces its entries instead of appending a
// second set.
void setEntries(QComboBox *box, const QStringList &entries)
{
    box->clear();
    box->addItems(entries);
}

// Each getter is called now, in the given order, so the texts follow the current language. The
// order also sets which position each entry has.
QStringList localizedTexts(std::initializer_list<QString (*)()> keys)
{
    QStringList list;
    for (const auto key : keys)
        list << key();
    return list;
}

} // namespace

// The view is created without a parent and the destructor deletes it. The progress maximum and
// value are taken from the designed bar, so applyProgress starts from the designed figures.
DeviceConfigPageController::DeviceConfigPageController(QObject *parent)
    : QObject(parent), m_view(new DeviceConfigPage), m_ui(std::make_unique<Ui::DeviceConfigPage>())
{
    m_ui->setupUi(m_view);
    m_updatePage = TabItem(m_ui->settingsTabs, m_ui->updatePage);
    m_configPage = TabItem(m_ui->settingsTabs, m_ui->configPage);
    m_progressMax = m_ui->progressBar->maximum();
    m_progressValue = m_ui->progressBar->value();

    // activated and clicked come only from the user, never from the program filling the controls.
    for (QComboBox *box :
         {m_ui->voicePromptLanguage, m_ui->mutedInterval, m_ui->autoPowerOff, m_ui->lowBatteryInterval})
        connect(box, &QComboBox::activated, this, &DeviceConfigPageController::configChangedEvent);
    // The switches report user changes through clicked, just as the combo boxes do through
    // activated.
    for (SwitchControl *control : {m_ui->BTVolumeActive, m_ui->speechRecognitionEnabled})
        connect(control, &SwitchControl::clicked, this, &DeviceConfigPageController::configChangedEvent);
    connect(m_ui->resetButton, &QPushButton::clicked, this, &DeviceConfigPageController::resetButton_Pressed);
    connect(m_ui->searchUpdatesButton, &QPushButton::clicked, this,
            &DeviceConfigPageController::searchUpdatesButton_Pressed);
    connect(m_ui->updateDeviceButton, &QPushButton::clicked, this,
            &DeviceConfigPageController::updateDeviceButton_Pressed);
    connect(m_ui->updateFromLocalButton, &QPushButton::clicked, this,
            &DeviceConfigPageController::updateFromLocalButton_Pressed);
    connect(m_ui->uploadConfigButton, &QPushButton::clicked, this,
            &DeviceConfigPageController::uploadConfigButton_Pressed);
}

DeviceConfigPageController::~DeviceConfigPageController()
{
    delete m_view;
}

// The first call also fills in all texts through ViewDidLoad; later calls only return the view.
DeviceConfigPage *DeviceConfigPageController::View()
{
    ViewDidLoad();
    return m_view;
}

void DeviceConfigPageController::ViewDidLoad()
{
    // m_loaded makes this path fill in the texts only once.
    if (m_loaded)
        return;
    m_loaded = true;
    UpdateLanguage();
}

// This returns at once after ReleaseDesignerOutlets. Otherwise it sets every text again, rebuilds
// the combo entries and redraws the status line from the stored status, so that line also follows
// the language.
void DeviceConfigPageController::UpdateLanguage()
{
    if (!m_ui)
        return;
    using T = DeviceConfigPageLocalization;
    m_updatePage.setLabel(T::UpdatePageTitle());
    m_ui->availableVersionLabel->setText(T::AvailableVersionLabel());
    m_ui->deviceVersionLabel->setText(T::DeviceVersionLabel());
    m_ui->searchUpdatesButton->setText(T::SearchForUpdatesButtonLabel());
    m_ui->updateFromLocalButton->setText(T::UpdateFromLocalButtonLabel());
    m_ui->updateDeviceButton->setText(T::UpdateDeviceButtonLabel());
    m_configPage.setLabel(T::ConfigurationPageTitle());
    m_ui->voicePromptLanguageLabel->setText(T::VoicePromptLanguageLabel());
    // The combo positions are the indexes that getUIState reads and UpdateUIFromConfig sets, so
    // the order of the getters is the value mapping. The lists hold 3 (voice prompt), 6 (auto
    // power off), 8 (muted) and 8 (low battery) entries.
    setEntries(m_ui->voicePromptLanguage, localizedTexts({&T::VoicePromptLanguageItem0, &T::VoicePromptLanguageItem1,
                                                          &T::VoicePromptLanguageItem2}));
    m_ui->autoPowerOffLabel->setText(T::AutoPowerOffIntervalLabel());
    m_ui->autoPowerOffLabel->setToolTip(T::AutoPowerOffIntervalTooltip());
    setEntries(m_ui->autoPowerOff, localizedTexts({&T::AutoPowerOffIntervalItem0, &T::AutoPowerOffIntervalItem1,
                                                   &T::AutoPowerOffIntervalItem2, &T::AutoPowerOffIntervalItem3,
                                                   &T::AutoPowerOffIntervalItem4, &T::AutoPowerOffIntervalItem5}));
    m_ui->muteIntervalLabel->setText(T::MicrophoneMutedNotificationIntervalLabel());
    m_ui->muteIntervalLabel->setToolTip(T::MicrophoneMutedNotificationIntervalTooltip());
    setEntries(
        m_ui->mutedInterval,
        localizedTexts({&T::MicrophoneMutedNotificationIntervalItem0, &T::MicrophoneMutedNotificationIntervalItem1,
                        &T::MicrophoneMutedNotificationIntervalItem2, &T::MicrophoneMutedNotificationIntervalItem3,
                        &T::MicrophoneMutedNotificationIntervalItem4, &T::MicrophoneMutedNotificationIntervalItem5,
                        &T::MicrophoneMutedNotificationIntervalItem6, &T::MicrophoneMutedNotificationIntervalItem7}));
    m_ui->lowBatteryLabel->setText(T::LowBatteryNotificationIntervalLabel());
    m_ui->lowBatteryLabel->setToolTip(T::LowBatteryNotificationIntervalTooltip());
    setEntries(m_ui->lowBatteryInterval,
               localizedTexts({&T::LowBatteryNotificationIntervalItem0, &T::LowBatteryNotificationIntervalItem1,
                               &T::LowBatteryNotificationIntervalItem2, &T::LowBatteryNotificationIntervalItem3,
                               &T::LowBatteryNotificationIntervalItem4, &T::LowBatteryNotificationIntervalItem5,
                               &T::LowBatteryNotificationIntervalItem6, &T::LowBatteryNotificationIntervalItem7}));
    m_ui->BTVolumeLabel->setText(T::BluetoothHeadsetVolumePeepDisabledLabel());
    m_ui->BTVolumeLabel->setToolTip(T::BluetoothHeadsetVolumePeepDisabledTooltip());
    m_ui->speechRecognitionLabel->setText(T::SpeechActivationEnabledLabel());
    m_ui->speechRecognitionLabel->setToolTip(T::SpeechActivationEnabledTooltip());
    m_ui->resetButton->setText(T::RevertChangesButtonLabel());
    m_ui->uploadConfigButton->setText(T::UploadSettingsButtonLabel());
    updateStatusBar();
}

void DeviceConfigPageController::updateStatusBar()
{
    if (!m_ui)
        return;
    // The status line is built from the stored status and arguments, not from any argument passed
    // in, so it can be drawn again at any time.
    m_ui->statusBarLabel->setText(fillStatus(statusFormat(m_status), m_statusArgs.Label, m_statusArgs.Detail));
}

void DeviceConfigPageController::SetStatusBarMessage(DeviceUpdater::StatusBarMessageEnum value,
                                                     DeviceUpdater::StatusBarMessageArgs args)
{
    // The status is stored before it is drawn, so a later UpdateLanguage can draw the same message
    // in the new language.
    m_status = value;
    m_statusArgs = std::move(args);
    updateStatusBar();
}

void DeviceConfigPageController::SetControlsVisible(bool visible)
{
    if (!m_ui)
        return;
    m_ui->progressBar->setVisible(visible);
    m_ui->statusBarLabel->setVisible(visible);
    m_ui->settingsTabs->setVisible(visible);
}

void DeviceConfigPageController::applyProgress()
{
    if (!m_ui)
        return;
    // A range of 0 to 0 makes the bar a busy indicator. m_progressValue and m_progressMax stay
    // untouched, so switching back shows them again.
    if (m_spinning) {
        m_ui->progressBar->setRange(0, 0);
        return;
    }
    m_ui->progressBar->setRange(0, m_progressMax);
    // The value is clamped to 0 through the maximum; for example, with a maximum of 100, a value
    // of 150 shows as 100 and -3 shows as 0. A negative maximum clamps the value to 0.
    m_ui->progressBar->setValue(qBound(0, m_progressValue, qMax(0, m_progressMax)));
}

// This only clears the spinning flag; the stored value and maximum are shown again.
void DeviceConfigPageController::SetProgressBarContinious()
{
    m_spinning = false;
    applyProgress();
}

void DeviceConfigPageController::SetProgressBarSpinning()
{
    m_spinning = true;
    applyProgress();
}

void DeviceConfigPageController::SetProgressBarValue(int value)
{
    // The value is stored even while spinning, so it appears once the bar becomes continuous.
    m_progressValue = value;
    applyProgress();
}

void DeviceConfigPageController::SetProgressBarMaxValue(int max)
{
    m_progressMax = max;
    applyProgress();
}

void DeviceConfigPageController::SetPictureConnected()
{
    if (m_ui)
        m_ui->picture->setPixmap(DevicePicture::Named(DevicePicture::Connected));
}

void DeviceConfigPageController::SetPictureDisconnected()
{
    if (m_ui)
        m_ui->picture->setPixmap(DevicePicture::Named(DevicePicture::Disconnected));
}

void DeviceConfigPageController::SetUpdateControlsVisible(bool visible)
{
    // The flag is stored even without widgets, so _updateProfessionalMode can combine it with
    // professionalMode later.
    updateControlsVisible = visible;
    if (!m_ui)
        return;
    const std::array<QWidget *, 5> controls{m_ui->deviceVersionPanel, m_ui->availableVersionPanel,
                                            m_ui->searchUpdatesButton, m_ui->updateDeviceButton,
                                            m_ui->updateFromLocalButton};
    for (QWidget *control : controls)
        control->setVisible(visible);
    // This runs after the loop because it hides the search and local-update buttons again unless
    // professional mode is on. The panels and the update button follow visible alone.
    _updateProfessionalMode();
}

void DeviceConfigPageController::_updateProfessionalMode()
{
    if (!m_ui)
        return;
    // Both flags are required. For example, visible update controls with professional mode off
    // still hide these two buttons.
    const bool show = updateControlsVisible && professionalMode;
    m_ui->searchUpdatesButton->setVisible(show);
    m_ui->updateFromLocalButton->setVisible(show);
}

void DeviceConfigPageController::UpdateProfessionalMode(bool on)
{
    professionalMode = on;
    _updateProfessionalMode();
}

// Only _updateProfessionalMode runs here; visible does not change the update controls.
void DeviceConfigPageController::SetConfigControlsVisible(bool visible)
{
    _updateProfessionalMode();
    if (visible) {
        m_configPage.showAsLast();
    } else {
        // The update page is selected before the configuration tab is hidden, so the selection
        // does not stay on the tab being hidden.
        m_updatePage.select();
        m_configPage.hide();
    }
}

// Both version labels are parsed again on each call. The result is true only when the available
// version parses to something other than InvalidVersion and is greater than the device's.
bool DeviceConfigPageController::isUpdateAvailable() const
{
    if (!m_ui)
        return false;
    const quint64 available = Utils::VersionFromString(m_ui->availableVersion->text());
    const quint64 device = Utils::VersionFromString(m_ui->deviceVersion->text());
    return available != Utils::InvalidVersion && available > device;
}

void DeviceConfigPageController::SetUpdateControlsEnabled(bool enabled)
{
    if (!m_ui)
        return;
    m_ui->searchUpdatesButton->setEnabled(enabled);
    m_ui->updateFromLocalButton->setEnabled(enabled);
    // The update button also needs a newer available version, so its state depends on the version
    // labels as they are at the time of this call.
    m_ui->updateDeviceButton->setEnabled(enabled && isUpdateAvailable());
}

void DeviceConfigPageController::SetConfigControlsEnabled(bool enabled)
{
    // The flag is kept so setConfigChanged can apply the same enable state again after the changed
    // flag moves.
    configControlsEnabled = enabled;
    if (!m_ui)
        return;
    const std::array<QWidget *, 6> controls{m_ui->voicePromptLanguage, m_ui->mutedInterval,
                                            m_ui->autoPowerOff,        m_ui->lowBatteryInterval,
                                            m_ui->BTVolumeActive,      m_ui->speechRecognitionEnabled};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
    // Upload is possible after a change or when a newer version is available; reset only after a
    // change.
    m_ui->uploadConfigButton->setEnabled(enabled && (m_configChanged || isUpdateAvailable()));
    m_ui->resetButton->setEnabled(enabled && m_configChanged);
}

// Every enable state is applied again, because both buttons depend on this flag.
void DeviceConfigPageController::setConfigChanged(bool changed)
{
    m_configChanged = changed;
    SetConfigControlsEnabled(configControlsEnabled);
}

void DeviceConfigPageController::SetDeviceVersion(const QString &text)
{
    // Only a null text shows the invalid version's string; an empty but non-null text is shown
    // empty.
    if (m_ui)
        m_ui->deviceVersion->setText(text.isNull() ? Utils::VersionToString(Utils::InvalidVersion) : text);
}

void DeviceConfigPageController::SetAvailableVersion(const QString &text)
{
    if (m_ui)
        m_ui->availableVersion->setText(text.isNull() ? Utils::VersionToString(Utils::InvalidVersion) : text);
}

void DeviceConfigPageController::UpdateUIFromConfig(const ConfigUIState &state)
{
    // The changed flag is saved before the controls are filled and restored afterwards, so values
    // loaded from the device never count as a user change. Restoring it also applies the button
    // states again.
    const bool changed = m_configChanged;
    m_deviceName = state.Name;
    m_deviceType = state.DeviceType;
    if (m_ui) {
        // A position outside the list (a device value the list does not hold) selects nothing.
        m_ui->voicePromptLanguage->setCurrentIndex(state.VoicePromptLanguage);
        m_ui->mutedInterval->setCurrentIndex(state.MutedNotificationIntervalIndex);
        m_ui->lowBatteryInterval->setCurrentIndex(state.LowBatteryNotificationIntervalIndex);
        m_ui->autoPowerOff->setCurrentIndex(state.AutoPowerOffIntervalIndex);
        m_ui->BTVolumeActive->setCheckState(state.BTVolumePromptsActive ? Qt::Checked : Qt::Unchecked);
        m_ui->speechRecognitionEnabled->setCheckState(state.SpeechActivationEnabled ? Qt::Checked : Qt::Unchecked);
    }
    setConfigChanged(changed);
}

ConfigUIState DeviceConfigPageController::getUIState() const
{
    // Without widgets, only the name and type are filled and the other fields keep ConfigUIState's
    // defaults.
    ConfigUIState state;
    state.Name = m_deviceName;
    state.DeviceType = m_deviceType;
    if (!m_ui)
        return state;
    state.VoicePromptLanguage = m_ui->voicePromptLanguage->currentIndex();
    state.MutedNotificationIntervalIndex = m_ui->mutedInterval->currentIndex();
    state.AutoPowerOffIntervalIndex = m_ui->autoPowerOff->currentIndex();
    state.LowBatteryNotificationIntervalIndex = m_ui->lowBatteryInterval->currentIndex();
    state.BTVolumePromptsActive = m_ui->BTVolumeActive->isOn();
    state.SpeechActivationEnabled = m_ui->speechRecognitionEnabled->isOn();
    return state;
}

void DeviceConfigPageController::PressUpdateDeviceButton()
{
    // This has the same effect as the button: it only selects the configuration page.
    updateDeviceButton_Pressed();
}

void DeviceConfigPageController::ReleaseDesignerOutlets()
{
    // The tab items are cleared before m_ui is released. After this, every method guarded on m_ui
    // only keeps state.
    m_updatePage = TabItem();
    m_configPage = TabItem();
    m_ui.reset();
}

void DeviceConfigPageController::configChangedEvent()
{
    setConfigChanged(true);
}

void DeviceConfigPageController::resetButton_Pressed()
{
    // The flag is cleared before the signal is sent, so reset and upload are disabled when the
    // listener runs.
    setConfigChanged(false);
    Q_EMIT ResetButtonPressed(ComPort);
}

void DeviceConfigPageController::searchUpdatesButton_Pressed()
{
    Q_EMIT SearchUpdatesButtonPressed(ComPort);
}

void DeviceConfigPageController::updateDeviceButton_Pressed()
{
    // No signal is sent; the button only brings the configuration tab to the front.
    m_configPage.select();
}

QWidget *DeviceConfigPageController::boxParent() const
{
    // The boxes get the view's top window as their parent, or no parent when there is no view.
    return m_view ? m_view->window() : nullptr;
}

void DeviceConfigPageController::updateFromLocalButton_Pressed()
{
    // The page may be disposed (its device removed) while a box or the dialog is open.
    const QPointer<DeviceConfigPageController> alive(this);
    if (FlexibleMessageBox::Show(messages::DoLocalUpdate(), messages::LocalUpdate(), MessageBoxButtons::YesNo,
                                 MessageBoxIcon::Question, QString(), true, boxParent()) != MessageBoxResult::Yes)
        return;
    // This is checked after the box returns, because the controller may have been destroyed while
    // the box was open.
    if (!alive)
        return;
    const QString path = UpdateFilePicker::Pick(boxParent());
    // Both the controller's survival and the chosen path are checked; a null path ends the action
    // without a signal.
    if (!alive || path.isNull())
        return;
    Q_EMIT UpdateFromLocalButtonPressed(ComPort, path);
}

void DeviceConfigPageController::uploadConfigButton_Pressed()
{
    const QPointer<DeviceConfigPageController> alive(this);
    // The question is asked only when a newer version is available. Any answer other than Yes
    // stops the upload. Without a newer version, the upload goes ahead without asking.
    if (isUpdateAvailable() &&
        FlexibleMessageBox::Show(messages::NewUpdateSingle(), messages::SearchForUpdate(), MessageBoxButtons::YesNo,
                                 MessageBoxIcon::Question, QString(), true, boxParent()) != MessageBoxResult::Yes)
        return;
    if (!alive)
        return;
    // The current control state is read only now, after the box, so any change made while it was
    // open is included.
    Q_EMIT UploadConfigButtonPressed(ComPort, getUIState());
}
