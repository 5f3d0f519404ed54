#include "view_controller.h"

#include "ui_main_window.h"

#include "console/log_feed.h"
#include "device_page/device_config_page.h"
#include "device_page/device_config_page_controller.h"
#include "device_page/update_file_picker.h"
#include "device_tabs.h"
#include "localization/window_localization.h"
#include "message_box/flexible_message_box.h"
#include "single_instance.h"
#include "text/messages.h"
#include "text/text_table.h"
#include "usb/usb_discovery.h"
#include "utils/logger.h"
#include "window_texts.h"

#include <QApplication>
#include <QLocale>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>

using Common::Properties::messages;

ViewController::ViewController(QWidget *parent) : QMainWindow(parent), m_ui(std::make_unique<Ui::ViewController>())
{
    m_ui->setupUi(this);
    applyLayoutTexts();
    ViewDidLoad();
}

ViewController::~ViewController()
{
    // Worker threads may still raise events: from here on they reach nobody.
    if (deviceUpdater)
        disconnect(deviceUpdater, nullptr, this, nullptr);
    delete m_logFeed;
    m_logFeed = nullptr;
}

void ViewController::applyLayoutTexts()
{
    // In the interface language current when the window is built; a later choice shows at the next start.
    m_ui->fileMenu->setTitle(WindowLocalization::FileMenu());
    m_ui->openDocument->setText(WindowLocalization::OpenItem());
    m_ui->searchForUpdates->setText(WindowLocalization::SearchForUpdatesItem());
    m_ui->optionsMenu->setTitle(WindowLocalization::OptionsMenu());
    m_ui->languageMenu->setTitle(WindowLocalization::LanguageMenu());
    m_ui->developmentMode->setText(WindowLocalization::DevelopmentModeItem());
    m_ui->professionalMode->setText(WindowLocalization::ProfessionalModeItem());
    m_ui->deviceTabsControl->setTabText(m_ui->deviceTabsControl->indexOf(m_ui->noConnectionPage),
                                        WindowLocalization::NoConnectionTabLabel());
}

void ViewController::ViewDidLoad()
{
    m_tabs = std::make_unique<DeviceTabs>(m_ui->deviceTabsControl, m_ui->noConnectionPage);

    logger = Logger::GetLogger();
    m_logFeed = new LogFeed(logger, this);
    connect(m_logFeed, &LogFeed::TextLogged, this, &ViewController::consoleWrite);
    followConsoleEnd();

    noDevicePage = new DeviceConfigPageController(this);
    // Reading the view loads it, so its controls exist.
    DeviceConfigPage *noDeviceView = noDevicePage->View();
    noDevicePage->SetControlsVisible(false);
    noDevicePage->SetPictureDisconnected();
    m_ui->noConnectionPage->layout()->addWidget(noDeviceView);

    devicePages.clear();

    deviceUpdater = new DeviceUpdater(this);
    subscribeToDeviceUpdater();

    const QString executable = SingleInstance::ExecutableName(QCoreApplication::applicationFilePath());
    if (SingleInstance::CountOwnProcesses(executable) >= 2) {
        // The window is never shown: the box stands on its own.
        FlexibleMessageBox::Show(messages::AlreadyRunning(), WindowTexts::WindowCaption(), MessageBoxButtons::OK,
                                 MessageBoxIcon::Information, QString(), true);
        m_terminated = true;
        QCoreApplication::exit(0);
        return;
    }

    m_ui->textView->setReadOnly(true);

    m_usbDiscovery = new UsbDiscovery(this);
    connect(m_usbDiscovery, &UsbDiscovery::ConsolePrint, this, &ViewController::print);
    connect(m_usbDiscovery, &UsbDiscovery::PortsFound, this,
            [this](const QStringList &ports) { deviceUpdater->OnUsbEvent(ports); });
    m_usbDiscovery->StartWatch();

    connectMenu();
    tickLanguageOfLocale();
}

void ViewController::connectMenu()
{
    const QList<QAction *> languageItems = {m_ui->languageEnglish, m_ui->languageGerman};
    for (QAction *item : languageItems)
        connect(item, &QAction::triggered, this, [this, item] { changeLanguage(item); });
    connect(m_ui->developmentMode, &QAction::triggered, this, [this] { developmentMode(m_ui->developmentMode); });
    connect(m_ui->professionalMode, &QAction::triggered, this, [this] { SetProfessionalMode(m_ui->professionalMode); });
    connect(m_ui->openDocument, &QAction::triggered, this, &ViewController::OpenDialog);
    connect(m_ui->searchForUpdates, &QAction::triggered, this, &ViewController::searchForUpdates);

    for (QAction *item : menuBar()->actions()) {
        for (QAction *entry : item->menu() ? item->menu()->actions() : QList<QAction *>()) {
            if (entry->menu() &&
                entry->menu()->property(WindowTexts::MenuTagProperty).toInt() == WindowTexts::LanguageMenuTag)
                languageMenu = entry->menu();
        }
    }
}

void ViewController::tickLanguageOfLocale()
{
    if (!languageMenu)
        return;
    const QString locale = QLocale().name().toLower();
    for (const WindowTexts::InterfaceLanguage &language : WindowTexts::InterfaceLanguages()) {
        if (!locale.startsWith(language.Code))
            continue;
        for (QAction *item : languageMenu->actions()) {
            if (item->text() == language.Title)
                item->setChecked(true);
        }
        return;
    }
}

void ViewController::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_appeared && !event->spontaneous()) {
        m_appeared = true;
        ViewDidAppear();
    }
}

void ViewController::ViewDidAppear()
{
    displayTextConsole(false);
    setWindowTitle(messages::MainTitle());
}

void ViewController::consoleWrite(const QString &text)
{
    m_ui->textView->setReadOnly(false);
    QTextCursor end(m_ui->textView->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_ui->textView->setReadOnly(true);
}

void ViewController::followConsoleEnd()
{
    // The text is laid out after it was inserted: the console follows its end as long as the user has not scrolled
    // back.
    QScrollBar *scrollBar = m_ui->textView->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this,
            [this, scrollBar](int value) { m_consoleAtEnd = value == scrollBar->maximum(); });
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        if (m_consoleAtEnd)
            scrollBar->setValue(maximum);
    });
}

void ViewController::print(const QString &text)
{
    consoleWrite(text);
}

void ViewController::displayTextConsole(bool show)
{
    if (m_ui->scrollView->isHidden() != show)
        return;
    // Both heights are taken before the console changes: showing it raises the window's minimum height at once,
    // and a window below that minimum has already grown by the time it would be read.
    const int windowHeight = height();
    const int consoleHeight = m_ui->scrollView->height();
    m_ui->scrollView->setHidden(!show);
    // The new minimum is in force before the resize, so hiding the console is not held at the old one.
    centralWidget()->layout()->activate();
    layout()->activate();
    resize(width(), show ? windowHeight + consoleHeight : windowHeight - consoleHeight);
}

void ViewController::changeLanguage(QAction *item)
{
    QAction *parentItem = nullptr;
    for (QObject *holder : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(holder))
            parentItem = menu->menuAction();
    }
    const bool hasSubmenu = parentItem && parentItem->menu();
    print(item->text() + (parentItem ? parentItem->text() : QString()) +
          (hasSubmenu ? QStringLiteral("true") : QStringLiteral("false")) + WindowTexts::LanguageLineEnding());

    const QList<WindowTexts::InterfaceLanguage> languages = WindowTexts::InterfaceLanguages();
    const QString culture = item->text() == languages[1].Title ? languages[1].CultureName : languages[0].CultureName;

    if (hasSubmenu) {
        for (QAction *entry : parentItem->menu()->actions())
            entry->setChecked(entry == item);
    }

    QLocale::setDefault(QLocale(culture));
    Common::Properties::SetInterfaceLanguage(culture);
    setWindowTitle(messages::MainTitle());

    QSettings settings;
    settings.setValue(WindowTexts::PreferredLanguagesKey(), QStringList{culture});
    settings.sync();

    showRestartNotice();
}

void ViewController::developmentMode(QAction *item)
{
    // The checkable item has toggled itself by the time it is triggered.
    deviceUpdater->developmentMode = item->isChecked();
    displayTextConsole(item->isChecked());
    // A second headset refused while it stayed attached is taken in now, not only when the USB devices change next.
    if (item->isChecked() && m_usbDiscovery)
        m_usbDiscovery->getUSBDevices();
}

void ViewController::SetProfessionalMode(QAction *item)
{
    professionalMode = item->isChecked();
    deviceUpdater->professionalMode = professionalMode;
    for (DeviceConfigPageController *page : std::as_const(devicePages))
        page->UpdateProfessionalMode(professionalMode);
}

void ViewController::OpenDialog()
{
    // The choice is not used.
    UpdateFilePicker::Pick(this);
}

void ViewController::searchForUpdates() {}
