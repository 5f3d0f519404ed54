#pragma once

#include "updater/device_updater.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <memory>

class DeviceConfigPageController;
class DeviceTabs;
class LogFeed;
class Logger;
class QAction;
class QMenu;
class UsbDiscovery;

namespace Ui {
class ViewController;
}

// The application's one window: a tab per device page (or the no-connection tab), the console and the main menu.
// It owns the one DeviceUpdater, routes every updater event to the page of its port on the UI thread, turns the
// page's requests into updater commands, shows the updater's boxes and starts the USB watch.
class ViewController : public QMainWindow
{
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // True when start-up found another copy of the program running: the window has shown the already-running box
    // and the application is to end without showing it.
    bool Terminated() const { return m_terminated; }

    void consoleWrite(const QString &text);
    void print(const QString &text);
    void displayTextConsole(bool show);

    void changeLanguage(QAction *item);
    void developmentMode(QAction *item);
    void SetProfessionalMode(QAction *item);
    void OpenDialog();
    void searchForUpdates();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyLayoutTexts();
    void ViewDidLoad();
    void ViewDidAppear();

    void subscribeToDeviceUpdater();
    void addDevice(const QString &port);
    void removeDevice(const QString &port);
    void connectMenu();
    void tickLanguageOfLocale();
    void followConsoleEnd();

    // Runs the work on the UI thread with the port's page, and waits for it; a port without a page is ignored.
    template <typename Work> void withPage(const QString &port, Work work);
    // One row of subscribeToDeviceUpdater: a port-first event of the updater goes to that method of its port's
    // page, an event of the window's own to its method, each run on the UI thread while the raising thread waits.
    template <typename... EventArgs, typename... PageArgs>
    void routeToPage(void (DeviceUpdater::*event)(const QString &, EventArgs...),
                     void (DeviceConfigPageController::*method)(PageArgs...));
    template <typename... Args>
    void routeToWindow(void (DeviceUpdater::*event)(Args...), void (ViewController::*method)(Args...));

    void showNewerSoftwareBox(const QString &link);
    void showMultipleDevicesBox();
    void showNewFirmwareQuestion(const QString &port, const QString &caption, const QString &textPrefix);
    void showWrongVariantBox(const QString &text);
    void showRestartNotice();

    std::unique_ptr<Ui::ViewController> m_ui;
    std::unique_ptr<DeviceTabs> m_tabs;
    Logger *logger = nullptr;
    LogFeed *m_logFeed = nullptr;
    DeviceUpdater *deviceUpdater = nullptr;
    UsbDiscovery *m_usbDiscovery = nullptr;
    QMenu *languageMenu = nullptr;
    QHash<QString, DeviceConfigPageController *> devicePages;
    DeviceConfigPageController *noDevicePage = nullptr;
    bool professionalMode = false;
    bool m_appeared = false;
    bool m_consoleAtEnd = true;
    bool m_terminated = false;
};
