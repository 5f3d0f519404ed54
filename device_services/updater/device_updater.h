#pragma once

#include "config/config_ui_state.h"
#include "config/device_config.h"
#include "utils/result.h"

#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class APIConnection;
class DeviceConnection;
class Logger;

// One known headset, keyed by the port it is attached under.
class Device
{
public:
    explicit Device(const QString &port);

    const QString ComPort;
    // None until the check chain (or the install after it) has read the settings.
    std::optional<DeviceConfig> Config;
    quint64 Version;
    // Set from the moment a settings write or a firmware installation hands its work to the device tool until the
    // tool reports success: meanwhile the headset may hold something other than Config and Version, so a command
    // that ends with it set reads the headset again.
    bool Unconfirmed = false;
};

// The one controller between the front end and the device services. It keeps the known devices, runs the
// workflows on them and reports everything through its signals; made once, on the UI thread, and kept for the
// life of the program.
class DeviceUpdater : public QObject
{
    Q_OBJECT
public:
    // The status lines of a device page; anything outside 1 to 21 shows an empty line.
    // Scoped: the member UploadConfig shares its name with a command.
    enum class StatusBarMessageEnum : qint32
    {
        Pinging = 1,
        PingFailed = 2,
        QueryVersion = 3,
        QueryVersionFailed = 4,
        ConnectedNoConfig = 5,
        QueryConfig = 6,
        QueryConfigFailed = 7,
        Connected = 8,
        SearchUpdates = 9,
        NoUpdates = 10,
        DownloadUpdate = 11,
        DownloadUpdateFailed = 12,
        DownloadUpdateComplete = 13,
        InstallUpdateFailed = 14,
        ExtractUpdate = 15,
        ExtractUpdateFailed = 16,
        InstallUpdate = 17,
        InstallUpdateComplete = 18,
        UploadConfigFailed = 19,
        UploadConfig = 20,
        UploadConfigComplete = 21,
    };
    Q_ENUM(StatusBarMessageEnum)

    // The two texts formatted into a status line: the device label and, for the install statuses, the version.
    struct StatusBarMessageArgs
    {
        QString Label;
        QString Detail;
    };

    // What unpacking an update package yields.
    struct UpdateInfo
    {
        QString TempFolder;
        QString FirmwareFolder;
        quint64 Version = 0;

        qint32 getNumPrompts() const;
    };

    explicit DeviceUpdater(QObject *parent = nullptr);
    ~DeviceUpdater() override;

    // One USB pass with the ports attached now.
    QCoro::Task<> OnUsbEvent(QStringList ports);
    QCoro::Task<> SearchForNewUpdate(QString port);
    QCoro::Task<Utils::Result<>> UpdateFromLocal(QString port, QString packagePath);
    QCoro::Task<> UpdateDevice(QString port);
    QCoro::Task<> UploadConfig(QString port, std::optional<ConfigUIState> state);
    QCoro::Task<> ResetConfig(QString port);

    // Unpacks an update package into a new temporary folder. Also run on its own by the unpack benchmark and the
    // fuzz target.
    static QCoro::Task<Utils::Result<UpdateInfo>> update_Extract(QString packagePath);

    // Written by the front end's menu; read at the next use.
    bool developmentMode = false;
    bool professionalMode = false;

Q_SIGNALS:
    void UpdateUSB();
    void AddDevice(const QString &port);
    void RemoveDevice(const QString &port);
    void SetProgressBarContinious(const QString &port);
    void SetProgressBarSpinning(const QString &port);
    void SetProgressBarValue(const QString &port, qint32 value);
    void SetProgressBarMaxValue(const QString &port, qint32 maximum);
    void SetStatusBarMessage(const QString &port, DeviceUpdater::StatusBarMessageEnum status,
                             DeviceUpdater::StatusBarMessageArgs args);
    void SetPictureDisconnected(const QString &port);
    void SetPictureConnected(const QString &port);
    void SetUpdateControlsVisible(const QString &port, bool visible);
    void SetUpdateControlsEnabled(const QString &port, bool enabled);
    void SetConfigControlsVisible(const QString &port, bool visible);
    void SetConfigControlsEnabled(const QString &port, bool enabled);
    void SetDeviceVersion(const QString &port, const QString &version);
    void SetAvailableVersion(const QString &port, const QString &version);
    void UpdateConfigUI(const QString &port, const ConfigUIState &state);
    void MessageBoxNewerSoftwareAvailable(const QString &link);
    void MessageBoxMultipleDevices();
    void MessageBoxDeviceFoundNewUpdate(const QString &port, const QString &caption, const QString &textPrefix);
    void MessageBoxWrongDeviceVariant(const QString &text);

private:
    // Reach the settings write, which has no public command of its own, and the flag of a running update.
    friend class TestSettingsWrite;
    friend class TestUsbPass;

    std::shared_ptr<Device> getDeviceByComPort(const QString &port) const;
    QString getStatusBarMessageComPort(const QString &port) const;

    // Event sequences that several workflows raise: a status line labelled for the port at this moment, the four
    // control switches (update visible, update enabled, settings visible, settings enabled), both control groups
    // enabled or disabled (settings first) around a command, and the bar back to determinate and empty, or full.
    void emitStatus(const QString &port, StatusBarMessageEnum status, const QString &detail = QString());
    void emitControls(const QString &port, bool updateVisible, bool updateEnabled, bool configVisible,
                      bool configEnabled);
    void emitControlsEnabled(const QString &port, bool enabled);
    void emitBarReset(const QString &port);
    void emitBarFull(const QString &port);
    void removeDevice(const std::shared_ptr<Device> &device);
    // The last step of a command that an error ended: the error logged behind the text, the bar reset and the
    // status shown. Returns the logged message.
    QString showCommandError(const QString &port, const QString &text, const std::exception_ptr &error,
                             StatusBarMessageEnum status, const QString &detail = QString());

    // USB pass: the ports of the known devices, a new port's device added and its check started, and the wait for
    // every operation of the pass.
    QStringList knownPorts() const;
    QCoro::Task<> addNewDevice(const QString &port);
    QCoro::Task<> awaitPassOperations(std::vector<QCoro::Task<>> operations);

    // Start-up software check, on a pool thread.
    void startSoftwareCheck();
    void checkSoftwareVersion();

    // Device check chain.
    void showCheckStep(const QString &port, StatusBarMessageEnum status, bool updateShown);
    void showCheckFailed(const QString &port, StatusBarMessageEnum status, bool updateShown);
    QCoro::Task<> checkDeviceConnection(std::shared_ptr<Device> device);
    QCoro::Task<Utils::Result<>> checkDeviceConnection_main(std::shared_ptr<Device> device);
    QCoro::Task<Utils::Result<>> checkDevice_Ping(std::shared_ptr<Device> device);
    QCoro::Task<Utils::Result<>> checkDevice_GetVariant(std::shared_ptr<Device> device);
    QCoro::Task<Utils::Result<>> checkDevice_GetVersion(std::shared_ptr<Device> device);
    QCoro::Task<Utils::Result<>> checkDevice_GetConfig(std::shared_ptr<Device> device);
    // The check chain's version and settings queries with their log lines, without events.
    QCoro::Task<Utils::Result<quint64>> queryVersion(QString port);
    QCoro::Task<Utils::Result<DeviceConfig>> queryConfig(QString port);

    // After a failed command: when the headset may hold something the page does not show, reads its version and
    // settings again and shows them; when that read fails, the page keeps what it shows and gets the read's
    // failure status.
    QCoro::Task<> rereadIfUnconfirmed(std::shared_ptr<Device> device);

    // Update search and download.
    QCoro::Task<Utils::Result<QString>> searchForNewUpdate_main(QString port);

    // Unpack and install.
    QCoro::Task<Utils::Result<>> updateDevice_main(QString port);
    QCoro::Task<Utils::Result<>> updateFromLocal_main(QString port, QString packagePath);
    QCoro::Task<Utils::Result<>> update_UploadUpdate(std::shared_ptr<Device> device, UpdateInfo info);
    // UpdateFromLocal and UpdateDevice: busy and the page's controls around the work, an error that ends it shown
    // as a failed installation, and the headset read again when the work left it unconfirmed.
    QCoro::Task<Utils::Result<>> updateCommand(QString port, std::function<QCoro::Task<Utils::Result<>>()> work);
    // Opening and closing steps of UpdateFromLocal and UpdateDevice: busy and the page's controls.
    void beginUpdateCommand(const QString &port);
    void endUpdateCommand(const QString &port);
    // Logs the installation's failure, empties the bar, shows the failed status and returns the failure.
    Utils::Result<> installFailed(const QString &port, const UpdateInfo &info, const QString &message);

    // Settings upload: newer firmware first when the update service offers it, then the settings write. True when
    // the settings were written.
    QCoro::Task<bool> uploadConfigAfterUpdate(std::shared_ptr<Device> device);

    // Settings write.
    QCoro::Task<Utils::Result<>> uploadConfig_UploadConfig(std::shared_ptr<Device> device);

    Logger *logger;
    // Shared pointers: a workflow keeps its device alive across its waits even when a pass drops it from the list.
    std::vector<std::shared_ptr<Device>> devices;
    DeviceConnection *deviceConnection;
    APIConnection *apiConnection;
    bool busy = false;
    bool usbEventRunning = false;
    bool rescanNeeded = false;
    // Second devices refused while another is served, whose refusal was announced and which have stayed attached
    // since (every port list of a USB pass named them).
    QSet<QString> m_announcedRefusals;
    QFuture<void> m_softwareCheck;
};

Q_DECLARE_METATYPE(DeviceUpdater::StatusBarMessageArgs)
Q_DECLARE_METATYPE(ConfigUIState)
