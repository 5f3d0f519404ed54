#pragma once

#include "event_recorder.h"
#include "http/test_http_server.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "update_package_builder.h"
#include "updater/device_updater.h"

#include <QHash>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

namespace UpdaterTest {

// The test HTTP server on a thread of its own. The updater's start-up check fetches from a pool thread while the
// test's own thread may be blocked (the updater's destructor waits for the check), so the server must not depend
// on the test thread's event loop.
class UpdateService
{
public:
    UpdateService();
    ~UpdateService();
    UpdateService(const UpdateService &) = delete;
    UpdateService &operator=(const UpdateService &) = delete;

    // Names the version list as the process's update service; must come before the client's first use.
    void Install() const;
    void SetVersionList(const QByteArray &body) const;
    void SetVersionAnswer(const TestSupport::HttpAnswer &answer) const;
    int Fetches() const;
    // Other paths of the same server, such as firmware packages.
    QString Address(const QString &path) const;
    void SetAnswer(const QString &path, const TestSupport::HttpAnswer &answer) const;
    int Requests(const QString &path) const;

    static const QString VersionsPath;

private:
    QThread m_thread;
    // Lives on the server's thread: the calls into the server run there.
    QObject m_context;
    TestSupport::TestHttpServer *m_server = nullptr;
};

// What a device page shows after the events of one port: the columns of the check chain's outcome table.
class PageModel : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        bool spinning = false;
        qint32 value = 0;
        qint32 maximum = 0;
        qint32 status = 0;
        bool updateVisible = false;
        bool updateEnabled = false;
        bool configVisible = false;
        bool configEnabled = false;
        QString version;
        std::optional<ConfigUIState> settings;
    };

    explicit PageModel(DeviceUpdater *updater, QObject *parent = nullptr);

    // The device version the page shows, and the settings its controls show.
    QString Version(const QString &port) const { return m_pages.value(port).version; }
    std::optional<ConfigUIState> Settings(const QString &port) const { return m_pages.value(port).settings; }
    // The user changes the settings controls.
    void Edit(const QString &port, const ConfigUIState &state) { m_pages[port].settings = state; }

    // "busy" or "value of maximum", status, "update shown/hidden enabled/disabled", the same for the settings.
    QString Describe(const QString &port) const;
    static QString Describe(bool spinning, qint32 value, qint32 maximum, qint32 status, bool updateVisible,
                            bool updateEnabled, bool configVisible, bool configEnabled);

private:
    // An event whose second argument the page keeps as it is.
    template <typename Value, typename Field>
    void follow(DeviceUpdater *updater, void (DeviceUpdater::*event)(const QString &, Value), Field Page::*field)
    {
        connect(updater, event, this,
                [this, field](const QString &port, Value value) { m_pages[port].*field = value; });
    }

    QHash<QString, Page> m_pages;
};

// The lines an EventRecorder keeps, spelled the way the workflows raise them.
namespace Line {
QString Status(const QString &port, int status, const QString &detail = QString());
QString PortOnly(const QString &name, const QString &port);
QString Value(const QString &port, int value);
QString Maximum(const QString &port, int maximum);
QStringList Controls(const QString &port, bool updateVisible, bool updateEnabled, bool configVisible,
                     bool configEnabled);
QStringList BarReset(const QString &port);
QString Config(const QString &port, const ConfigUIState &state);
} // namespace Line

// The values a port's bar was set to, and the status values it was sent, in order.
QList<int> BarValues(const QStringList &lines, const QString &port);
QList<int> Statuses(const QStringList &lines, const QString &port);

// A settings document as a headset stores it, with values that differ from the model's defaults.
QByteArray StoredSettings();
// The page record that a settings document gives, and the one that StoredSettings gives.
ConfigUIState SettingsState(const QByteArray &document);
ConfigUIState StoredSettingsState();
// StoredSettings with the page record applied, as the settings model writes it.
QByteArray SettingsDocument(const ConfigUIState &state);

using TestSupport::LoggedLines;

// Runs one USB pass to its end.
void RunPass(DeviceUpdater &updater, const QStringList &ports);

// A private temporary folder that TMPDIR names while this object lives, so a test sees every temporary file the
// updater leaves behind.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    QString Path() const { return m_folder.path(); }
    // Everything in the folder, where the entries of this process's run folders stand for the run folders: the
    // files the updater made and left there.
    QStringList Entries() const;

private:
    QTemporaryDir m_folder;
    std::optional<QByteArray> m_previous;
};

// What every updater test builds on: the update service of the run, and for each test the parts it asks for, in
// this order: a simulator root, a private temporary folder, the updater with a recorder of its events, and a page
// model.
class UpdaterRig
{
public:
    // From initTestCase: the service becomes the process's update service; with a version list, it offers that.
    void StartRun(const QByteArray &versionList = QByteArray());

    // From init, as the test needs them. MakeRoot answers whether the root's folder could be made.
    [[nodiscard]] bool MakeRoot();
    void MakeTemp();
    void MakeUpdater();
    void MakePage();
    // From cleanup: ends what the test made, newest first; the entries that were left in the temporary folder.
    QStringList EndTest();

    // A headset on the port, at the version, that a USB pass has checked; its journal and the recorded events
    // are cleared. Without settings the headset's settings read fails, so the updater holds none for it.
    TestSupport::SimulatedHeadset Attach(const QString &port, const QString &version, bool withSettings = true);

    // A software line that offers the program's own version, so the start-up check stays quiet.
    static const QByteArray SoftwareLine;

    UpdateService service;
    std::unique_ptr<TempFolder> temp;
    std::unique_ptr<TestSupport::SimulatorRoot> root;
    std::unique_ptr<DeviceUpdater> updater;
    std::unique_ptr<EventRecorder> recorder;
    std::unique_ptr<PageModel> page;

private:
    // A temporary folder made by MakeTemp lives for one test; WorkflowRig's lives for the run.
    bool m_tempForTest = false;
};

// What a workflow test runs against: the base rig, with the update service offering only the program's own
// software until a test offers firmware; one temporary folder for the whole run, since the update-service client
// reuses the package it downloaded into it; a folder for local packages outside it; and, for each test, simulated
// headsets and an updater with an event recorder and a page model.
class WorkflowRig : public UpdaterRig
{
public:
    // From initTestCase, init, cleanup and cleanupTestCase.
    void StartRun();
    [[nodiscard]] bool StartTest();
    // Ends the test's updater and headsets; the entries of the temporary folder other than downloaded packages.
    QStringList EndTest();
    void EndRun();

    // The service offers firmware of the version at the path, which answers as given.
    void Offer(const QString &version, const QString &path, const TestSupport::HttpAnswer &answer);
    // A package file in the folder for local packages.
    QString WritePackage(const QList<TestSupport::PackageEntry> &entries);
    // Empty when the page shows the version and the settings that the headset stores, also after a reset of its
    // settings (which this runs); else what differs.
    QString PageAgainstHeadset(const TestSupport::SimulatedHeadset &headset);

    std::unique_ptr<QTemporaryDir> packages;

private:
    int m_packageCount = 0;
};

// The base of a workflow test class: sets its rig up and takes it down around the run and each test, and fails a
// test that leaves anything in the temporary folder but downloaded packages.
class WorkflowTestCase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

protected:
    WorkflowRig m_rig;
};

} // namespace UpdaterTest
