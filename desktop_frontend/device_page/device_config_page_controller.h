#pragma once

#include "config/config_ui_state.h"
#include "tab_item.h"
#include "updater/device_updater.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DeviceConfigPage;

namespace Ui {
class DeviceConfigPage;
}

// One device's page: versions, update buttons, settings, progress, status line and picture. It turns the
// updater's events (routed here by the main window) into widget state and the user's presses into its five
// signals; it holds flags, not device logic.
class DeviceConfigPageController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool configChanged READ configChanged WRITE setConfigChanged)

public:
    explicit DeviceConfigPageController(QObject *parent = nullptr);
    ~DeviceConfigPageController() override;

    // The root view; the first reading puts the texts on the page. The caller may put it into a tab; it goes
    // with the controller.
    DeviceConfigPage *View();

    void SetControlsVisible(bool visible);
    void SetProgressBarContinious();
    void SetProgressBarSpinning();
    void SetProgressBarValue(int value);
    void SetProgressBarMaxValue(int max);
    void SetStatusBarMessage(DeviceUpdater::StatusBarMessageEnum value, DeviceUpdater::StatusBarMessageArgs args);
    void SetPictureConnected();
    void SetPictureDisconnected();
    void SetUpdateControlsVisible(bool visible);
    void SetUpdateControlsEnabled(bool enabled);
    void SetConfigControlsVisible(bool visible);
    void SetConfigControlsEnabled(bool enabled);
    // A null text shows the no-version text; an empty one shows nothing.
    void SetDeviceVersion(const QString &text);
    void SetAvailableVersion(const QString &text);
    // Fills the settings controls; neither marks the settings as changed nor clears a change.
    void UpdateUIFromConfig(const ConfigUIState &state);
    void UpdateProfessionalMode(bool on);
    // As if the update-device button were pressed.
    void PressUpdateDeviceButton();
    // Drops the page's references to its controls; the page does nothing afterwards.
    void ReleaseDesignerOutlets();

    bool configChanged() const { return m_configChanged; }
    void setConfigChanged(bool changed);

    // Written by the creator right after construction.
    QString ComPort;
    bool professionalMode = false;

    // The last values given to SetUpdateControlsVisible and SetConfigControlsEnabled.
    bool updateControlsVisible = true;
    bool configControlsEnabled = true;

Q_SIGNALS:
    void SearchUpdatesButtonPressed(const QString &port);
    void UpdateFromLocalButtonPressed(const QString &port, const QString &path);
    // Declared for the main window to bind; the page itself never raises it (its button only shows the settings).
    void UpdateDeviceButtonPressed(const QString &port);
    void ResetButtonPressed(const QString &port);
    void UploadConfigButtonPressed(const QString &port, const ConfigUIState &state);

public Q_SLOTS:
    void configChangedEvent();
    void resetButton_Pressed();
    void searchUpdatesButton_Pressed();
    void updateDeviceButton_Pressed();
    void updateFromLocalButton_Pressed();
    void uploadConfigButton_Pressed();

private:
    void ViewDidLoad();
    void UpdateLanguage();
    void updateStatusBar();
    bool isUpdateAvailable() const;
    ConfigUIState getUIState() const;
    // The professional-mode rule: the search and update-from-file buttons show only while the update controls are
    // visible and professional mode is on.
    void _updateProfessionalMode();
    void applyProgress();
    // The window the page's questions and file dialog sit over.
    QWidget *boxParent() const;

    QPointer<DeviceConfigPage> m_view;
    std::unique_ptr<Ui::DeviceConfigPage> m_ui;
    TabItem m_updatePage;
    TabItem m_configPage;

    bool m_configChanged = false;
    bool m_loaded = false;
    DeviceUpdater::StatusBarMessageEnum m_status{};
    DeviceUpdater::StatusBarMessageArgs m_statusArgs;
    QString m_deviceName;
    qint32 m_deviceType = 0;
    // The bar's own range collapses to 0..0 while it spins; these come back when it stops.
    bool m_spinning = false;
    int m_progressValue = 0;
    int m_progressMax = 100;
};
