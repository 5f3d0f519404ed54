#pragma once

#include "event_recorder.h"
#include "http/test_http_server.h"
#include "simulated_headset.h"
#include "updater/device_updater.h"

#include <QHash>
#include <QObject>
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
    };

    explicit PageModel(DeviceUpdater *updater, QObject *parent = nullptr);

    // "busy" or "value of maximum", status, "update shown/hidden enabled/disabled", the same for the settings.
    QString Describe(const QString &port) const;
    static QString Describe(bool spinning, qint32 value, qint32 maximum, qint32 status, bool updateVisible,
                            bool updateEnabled, bool configVisible, bool configEnabled);

private:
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
// The page record that StoredSettings gives.
ConfigUIState StoredSettingsState();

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
    QStringList Entries() const;

private:
    QTemporaryDir m_folder;
    std::optional<QByteArray> m_previous;
};

} // namespace UpdaterTest
