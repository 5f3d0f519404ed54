// How the window answers the device updater: page events go to the port's page on the UI thread, the updater's
// boxes are shown there, and a page's requests become updater commands.
#include "view_controller.h"

#include "ui_main_window.h"

#include "device_page/device_config_page.h"
#include "device_page/device_config_page_controller.h"
#include "device_tabs.h"
#include "localization/window_localization.h"
#include "message_box/flexible_message_box.h"
#include "synchronous_call.h"
#include "text/messages.h"
#include "usb/usb_discovery.h"
#include "utils/logger.h"
#include "window_texts.h"

using Common::Properties::messages;

template <typename Work> void ViewController::withPage(const QString &port, Work work)
{
    RunSynchronouslyOn(this, [this, port, work] {
        // The updater announces a port before any other event of it; anything else is dropped here.
        if (DeviceConfigPageController *page = devicePages.value(port))
            work(page);
    });
}

void ViewController::subscribeToDeviceUpdater()
{
    DeviceUpdater *updater = deviceUpdater;
    // Direct connections: each handler hands its work to the UI thread itself and waits for it.
    const auto direct = Qt::DirectConnection;
    using Page = DeviceConfigPageController;

    connect(
        updater, &DeviceUpdater::UpdateUSB, this,
        [this] { RunSynchronouslyOn(this, [this] { m_usbDiscovery->getUSBDevices(); }); }, direct);
    connect(
        updater, &DeviceUpdater::AddDevice, this,
        [this](const QString &port) { RunSynchronouslyOn(this, [this, port] { addDevice(port); }); }, direct);
    connect(
        updater, &DeviceUpdater::RemoveDevice, this,
        [this](const QString &port) { RunSynchronouslyOn(this, [this, port] { removeDevice(port); }); }, direct);
    connect(
        updater, &DeviceUpdater::SetProgressBarContinious, this,
        [this](const QString &port) { withPage(port, [](Page *page) { page->SetProgressBarContinious(); }); }, direct);
    connect(
        updater, &DeviceUpdater::SetProgressBarSpinning, this,
        [this](const QString &port) { withPage(port, [](Page *page) { page->SetProgressBarSpinning(); }); }, direct);
    connect(
        updater, &DeviceUpdater::SetProgressBarValue, this,
        [this](const QString &port, qint32 value) {
            withPage(port, [value](Page *page) { page->SetProgressBarValue(value); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetProgressBarMaxValue, this,
        [this](const QString &port, qint32 maximum) {
            withPage(port, [maximum](Page *page) { page->SetProgressBarMaxValue(maximum); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetStatusBarMessage, this,
        [this](const QString &port, DeviceUpdater::StatusBarMessageEnum status,
               DeviceUpdater::StatusBarMessageArgs args) {
            withPage(port, [status, args](Page *page) { page->SetStatusBarMessage(status, args); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetPictureDisconnected, this,
        [this](const QString &port) { withPage(port, [](Page *page) { page->SetPictureDisconnected(); }); }, direct);
    connect(
        updater, &DeviceUpdater::SetPictureConnected, this,
        [this](const QString &port) { withPage(port, [](Page *page) { page->SetPictureConnected(); }); }, direct);
    connect(
        updater, &DeviceUpdater::SetUpdateControlsVisible, this,
        [this](const QString &port, bool visible) {
            withPage(port, [visible](Page *page) { page->SetUpdateControlsVisible(visible); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetUpdateControlsEnabled, this,
        [this](const QString &port, bool enabled) {
            withPage(port, [enabled](Page *page) { page->SetUpdateControlsEnabled(enabled); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetConfigControlsVisible, this,
        [this](const QString &port, bool visible) {
            withPage(port, [visible](Page *page) { page->SetConfigControlsVisible(visible); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetConfigControlsEnabled, this,
        [this](const QString &port, bool enabled) {
            withPage(port, [enabled](Page *page) { page->SetConfigControlsEnabled(enabled); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetDeviceVersion, this,
        [this](const QString &port, const QString &version) {
            withPage(port, [version](Page *page) { page->SetDeviceVersion(version); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::SetAvailableVersion, this,
        [this](const QString &port, const QString &version) {
            withPage(port, [version](Page *page) { page->SetAvailableVersion(version); });
        },
        direct);
    connect(
        updater, &DeviceUpdater::UpdateConfigUI, this,
        [this](const QString &port, const ConfigUIState &state) {
            withPage(port, [state](Page *page) { page->UpdateUIFromConfig(state); });
        },
        direct);
    // Raised on a worker thread by the start-up software check, which waits until the box is answered.
    connect(
        updater, &DeviceUpdater::MessageBoxNewerSoftwareAvailable, this,
        [this](const QString &link) { RunSynchronouslyOn(this, [this, link] { showNewerSoftwareBox(link); }); },
        direct);
    connect(updater, &DeviceUpdater::MessageBoxMultipleDevices, this, &ViewController::showMultipleDevicesBox, direct);
    connect(updater, &DeviceUpdater::MessageBoxDeviceFoundNewUpdate, this, &ViewController::showNewFirmwareQuestion,
            direct);
    connect(updater, &DeviceUpdater::MessageBoxWrongDeviceVariant, this, &ViewController::showWrongVariantBox, direct);
}

void ViewController::showNewerSoftwareBox(const QString &link)
{
    FlexibleMessageBox::Show(messages::NewGUIAvailable(), messages::AvailableSoftware(), MessageBoxButtons::OK,
                             MessageBoxIcon::Information, link, false, this);
}

void ViewController::showMultipleDevicesBox()
{
    FlexibleMessageBox::Show(messages::MultipleDevices(), messages::DeviceConnect(), MessageBoxButtons::OK,
                             MessageBoxIcon::Information, QString(), true, this);
}

void ViewController::showNewFirmwareQuestion(const QString &port, const QString &caption, const QString &textPrefix)
{
    const MessageBoxResult answer =
        FlexibleMessageBox::Show(textPrefix + messages::NewUpdateSingle(), caption, MessageBoxButtons::YesNo,
                                 MessageBoxIcon::Question, QString(), true, this);
    if (answer == MessageBoxResult::Yes)
        withPage(port, [](DeviceConfigPageController *page) { page->PressUpdateDeviceButton(); });
}

void ViewController::showWrongVariantBox(const QString &text)
{
    FlexibleMessageBox::Show(text, messages::MessageBoxWrongVariantCaption(), MessageBoxButtons::OK,
                             MessageBoxIcon::Warning, QString(), true, this);
}

void ViewController::showRestartNotice()
{
    // The notice neither ends nor becomes the remembered box of the updater's boxes.
    FlexibleMessageBox::Show(messages::PleaseRestart(), WindowTexts::WindowCaption(), MessageBoxButtons::OK,
                             MessageBoxIcon::Information, QString(), false, this);
}

void ViewController::addDevice(const QString &port)
{
    // Announced twice, a port keeps the page it has.
    if (devicePages.contains(port))
        return;
    auto *page = new DeviceConfigPageController(this);
    page->ComPort = port;
    page->professionalMode = professionalMode;
    DeviceConfigPage *view = page->View();
    page->SetControlsVisible(true);

    DeviceUpdater *updater = deviceUpdater;
    connect(page, &DeviceConfigPageController::SearchUpdatesButtonPressed, updater,
            [updater](const QString &pagePort) { updater->SearchForNewUpdate(pagePort); });
    connect(page, &DeviceConfigPageController::UpdateFromLocalButtonPressed, updater,
            [updater](const QString &pagePort, const QString &path) { updater->UpdateFromLocal(pagePort, path); });
    connect(page, &DeviceConfigPageController::UpdateDeviceButtonPressed, updater,
            [updater](const QString &pagePort) { updater->UpdateDevice(pagePort); });
    connect(page, &DeviceConfigPageController::UploadConfigButtonPressed, updater,
            [updater](const QString &pagePort, const ConfigUIState &state) { updater->UploadConfig(pagePort, state); });
    connect(page, &DeviceConfigPageController::ResetButtonPressed, updater,
            [updater](const QString &pagePort) { updater->ResetConfig(pagePort); });

    devicePages.insert(port, page);
    m_tabs->AddTab(view, WindowLocalization::DeviceTabLabel());
    if (devicePages.size() == 1) {
        m_tabs->RemoveNoConnectionTab();
        m_tabs->Select(view);
    }
}

void ViewController::removeDevice(const QString &port)
{
    logger->Print(WindowTexts::RemovedDevicePrefix() + port, true);
    DeviceConfigPageController *page = devicePages.take(port);
    if (page) {
        m_tabs->RemoveTabsOf(page->View());
        delete page;
    }
    if (devicePages.isEmpty())
        m_tabs->ShowNoConnectionTab();
}
