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

// The page is looked up only on the UI thread, where the map is also written, and the caller waits
// until the work has run or been dropped.
template <typename Work> void ViewController::withPage(const QString &port, Work work)
{
    // Port and work are copied into the closure and the page is looked up when it runs, so a page
    // removed in the meantime is skipped.
    RunSynchronouslyOn(this, [this, port, work] {
        // The updater announces a port before any other event of it; anything else is dropped here.
        if (DeviceConfigPageController *page = devicePages.value(port))
            work(page);
    });
}

// Direct connections: each handler hands its work to the UI thread itself and waits for it, so an event raised on
// a worker thread has reached the page before the emit returns.
template <typename... EventArgs, typename... PageArgs>
void ViewController::routeToPage(void (DeviceUpdater::*event)(const QString &, EventArgs...),
                                 void (DeviceConfigPageController::*method)(PageArgs...))
{
    connect(
        deviceUpdater, event, this,
        [this, method](const QString &port, EventArgs... args) {
            // The arguments after the port are captured by copy, so references such as the status
            // arguments stay valid once they are on the UI thread; the port chooses the page and
            // is not passed on.
            withPage(port, [method, args...](DeviceConfigPageController *page) { (page->*method)(args...); });
        },
        Qt::DirectConnection);
}

// Works like routeToPage for events the window handles itself; one Args pack serves both, so the
// method's parameter types must match the event's exactly.
template <typename... Args>
void ViewController::routeToWindow(void (DeviceUpdater::*event)(Args...), void (ViewController::*method)(Args...))
{
    connect(
        deviceUpdater, event, this,
        [this, method](Args... args) {
            // Blocks the emitting thread until the method has run on the UI thread.
            RunSynchronouslyOn(this, [this, method, args...] { (this->*method)(args...); });
        },
        Qt::DirectConnection);
}

// Binds every updater event the window handles. Run it once only: each call adds another set of
// connections, and each event would then arrive twice.
void ViewController::subscribeToDeviceUpdater()
{
    using Page = DeviceConfigPageController;
    // A USB change makes the discovery scan again, on the UI thread.
    connect(
        deviceUpdater, &DeviceUpdater::UpdateUSB, this,
        [this] { RunSynchronouslyOn(this, [this] { m_usbDiscovery->getUSBDevices(); }); }, Qt::DirectConnection);
    // Adding and removing pages goes through the window, because it owns both the port-to-page map
    // and the tabs.
    routeToWindow(&DeviceUpdater::AddDevice, &ViewController::addDevice);
    routeToWindow(&DeviceUpdater::RemoveDevice, &ViewController::removeDevice);
    routeToPage(&DeviceUpdater::SetProgressBarContinious, &Page::SetProgressBarContinious);
    routeToPage(&DeviceUpdater::SetProgressBarSpinning, &Page::SetProgressBarSpinning);
    routeToPage(&DeviceUpdater::SetProgressBarValue, &Page::SetProgressBarValue);
    routeToPage(&DeviceUpdater::SetProgressBarMaxValue, &Page::SetProgressBarMaxValue);
    routeToPage(&DeviceUpdater::SetStatusBarMessage, &Page::SetStatusBarMessage);
    routeToPage(&DeviceUpdater::SetPictureDisconnected, &Page::SetPictureDisconnected);
    routeToPage(&DeviceUpdater::SetPictureConnected, &Page::SetPictureConnected);
    routeToPage(&DeviceUpdater::SetUpdateControlsVisible, &Page::SetUpdateControlsVisible);
    routeToPage(&DeviceUpdater::SetUpdateControlsEnabled, &Page::SetUpdateControlsEnabled);
    routeToPage(&DeviceUpdater::SetConfigControlsVisible, &Page::SetConfigControlsVisible);
    routeToPage(&DeviceUpdater::SetConfigControlsEnabled, &Page::SetConfigControlsEnabled);
    routeToPage(&DeviceUpdater::SetDeviceVersion, &Page::SetDeviceVersion);
    routeToPage(&DeviceUpdater::SetAvailableVersion, &Page::SetAvailableVersion);
    routeToPage(&DeviceUpdater::UpdateConfigUI, &Page::UpdateUIFromConfig);
    // Raised on a worker thread by the start-up software check, which waits until the box is answered.
    routeToWindow(&DeviceUpdater::MessageBoxNewerSoftwareAvailable, &ViewController::showNewerSoftwareBox);
    // Raised on the UI thread only.
    connect(deviceUpdater, &DeviceUpdater::MessageBoxMultipleDevices, this, &ViewController::showMultipleDevicesBox,
            Qt::DirectConnection);
    // Like the multiple-devices box, these boxes open inside the emit with no hand-over, so the
    // emitting code waits for the answer.
    connect(deviceUpdater, &DeviceUpdater::MessageBoxDeviceFoundNewUpdate, this,
            &ViewController::showNewFirmwareQuestion, Qt::DirectConnection);
    connect(deviceUpdater, &DeviceUpdater::MessageBoxWrongDeviceVariant, this, &ViewController::showWrongVariantBox,
            Qt::DirectConnection);
}

void ViewController::showNewerSoftwareBox(const QString &link)
{
    // Runs on the UI thread while the worker's software check stays blocked in its emit until OK
    // is pressed.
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
    // The updater's prefix comes before the fixed question text, and the updater also supplies the
    // caption.
    const MessageBoxResult answer =
        FlexibleMessageBox::Show(textPrefix + messages::NewUpdateSingle(), caption, MessageBoxButtons::YesNo,
                                 MessageBoxIcon::Question, QString(), true, this);
    // Only Yes starts the update, through the page as if its button were pressed; a page removed
    // while the box was open is skipped by withPage.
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
    // Parented to the window, so a page still in the map at shutdown goes with the window;
    // removeDevice deletes pages before that.
    auto *page = new DeviceConfigPageController(this);
    page->ComPort = port;
    page->professionalMode = professionalMode;
    DeviceConfigPage *view = page->View();
    page->SetControlsVisible(true);

    // The updater is the context object, so each connection ends if the updater goes first;
    // deleting the page ends them as well.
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

    // The map gets the page before its tab appears, so events for this port that arrive from now
    // on find it.
    devicePages.insert(port, page);
    m_tabs->AddTab(view, WindowLocalization::DeviceTabLabel());
    // Only the first page replaces the no-connection tab and takes the selection; later pages are
    // added behind it without changing the selection.
    if (devicePages.size() == 1) {
        m_tabs->RemoveNoConnectionTab();
        m_tabs->Select(view);
    }
}

void ViewController::removeDevice(const QString &port)
{
    // Logged even for a port that has no page.
    logger->Print(WindowTexts::RemovedDevicePrefix() + port, true);
    // take removes the entry first, so any later event for this port is dropped by withPage.
    DeviceConfigPageController *page = devicePages.take(port);
    if (page) {
        // The view goes with its controller, so its tab is taken out before the delete.
        m_tabs->RemoveTabsOf(page->View());
        delete page;
    }
    // Also reached when an unknown port is removed while no pages exist; the no-connection tab is
    // then selected again.
    if (devicePages.isEmpty())
        m_tabs->ShowNoConnectionTab();
}
