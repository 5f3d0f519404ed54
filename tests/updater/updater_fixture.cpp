/*
 * Provides the shared fixtures for the updater tests: an HTTP update service kept on a thread of
 * its own, a page model fed by the updater's per-port signals, helpers that spell and parse
 * recorded event lines, conversions between settings documents and page records, a folder that
 * TMPDIR points at, and rigs that build and tear down a test's parts. Each UpdateService call
 * reaches the server through a blocking queued invocation, so the caller gets a finished result.
 * UpdaterRig builds a root, a folder, an updater with its recorder, and a page. Its EndTest tears
 * these down newest first, then lists what the folder still holds. WorkflowRig keeps one folder
 * for the whole run and leaves downloaded firmware out of that list.
 */
#include "updater_fixture.h"

#include "await_task.h"
#include "config_test_util.h"
#include "text/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTest>

namespace UpdaterTest {

using TestSupport::HttpAnswer;
using TestSupport::TestHttpServer;

const QString UpdateService::VersionsPath = QStringLiteral("/versions.txt");

UpdateService::UpdateService()
{
    // The context is moved before the thread starts, so every lambda invoked on it runs on the
    // server thread, and the server made there belongs to that thread.
    m_context.moveToThread(&m_thread);
    m_thread.start();
    // The blocking connection makes the constructor wait until m_server is set. It would deadlock
    // if it were called from the server thread itself.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_server = new TestHttpServer; }, Qt::BlockingQueuedConnection);
}

UpdateService::~UpdateService()
{
    // The server is deleted on its own thread while that thread's event loop still runs, so quit
    // and wait must come after it.
    QMetaObject::invokeMethod(
        &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void UpdateService::Install() const
{
    // The variable holds the full URL of the version list, so Install needs the server to exist
    // already.
    qputenv("ORBA_UPDATE_SERVICE_URL", Address(VersionsPath).toUtf8());
}

QString UpdateService::Address(const QString &path) const
{
    QString address;
    // The lambda captures address and path by reference. That is sound only because the blocking
    // call returns after the lambda has run.
    QMetaObject::invokeMethod(
        m_server, [this, &address, &path] { address = m_server->Address(path); }, Qt::BlockingQueuedConnection);
    return address;
}

void UpdateService::SetAnswer(const QString &path, const HttpAnswer &answer) const
{
    QMetaObject::invokeMethod(
        m_server, [this, &path, &answer] { m_server->SetAnswer(path, answer); }, Qt::BlockingQueuedConnection);
}

int UpdateService::Requests(const QString &path) const
{
    int count = 0;
    QMetaObject::invokeMethod(
        m_server, [this, &count, &path] { count = m_server->RequestCount(path); }, Qt::BlockingQueuedConnection);
    return count;
}

void UpdateService::SetVersionList(const QByteArray &body) const
{
    SetVersionAnswer(HttpAnswer::Ok(body));
}

void UpdateService::SetVersionAnswer(const HttpAnswer &answer) const
{
    SetAnswer(VersionsPath, answer);
}

int UpdateService::Fetches() const
{
    return Requests(VersionsPath);
}

PageModel::PageModel(DeviceUpdater *updater, QObject *parent) : QObject(parent)
{
    using U = DeviceUpdater;
    // Writing through m_pages[port] makes a default Page for a port the first time it is
    // mentioned.
    connect(updater, &U::SetProgressBarSpinning, this, [this](const QString &port) { m_pages[port].spinning = true; });
    connect(updater, &U::SetProgressBarContinious, this,
            [this](const QString &port) { m_pages[port].spinning = false; });
    connect(updater, &U::SetStatusBarMessage, this,
            [this](const QString &port, U::StatusBarMessageEnum status, const U::StatusBarMessageArgs &) {
                // Only the status number is kept; the message arguments are ignored.
                m_pages[port].status = qint32(status);
            });
    follow(updater, &U::SetProgressBarValue, &Page::value);
    follow(updater, &U::SetProgressBarMaxValue, &Page::maximum);
    follow(updater, &U::SetUpdateControlsVisible, &Page::updateVisible);
    follow(updater, &U::SetUpdateControlsEnabled, &Page::updateEnabled);
    follow(updater, &U::SetConfigControlsVisible, &Page::configVisible);
    follow(updater, &U::SetConfigControlsEnabled, &Page::configEnabled);
    follow(updater, &U::SetDeviceVersion, &Page::version);
    follow(updater, &U::UpdateConfigUI, &Page::settings);
}

QString PageModel::Describe(const QString &port) const
{
    // For a port that no signal has named, value() gives a default Page, which reads "bar 0 of 0,
    // status 0, update hidden disabled, settings hidden disabled".
    const Page page = m_pages.value(port);
    return Describe(page.spinning, page.value, page.maximum, page.status, page.updateVisible, page.updateEnabled,
                    page.configVisible, page.configEnabled);
}

QString PageModel::Describe(bool spinning, qint32 value, qint32 maximum, qint32 status, bool updateVisible,
                            bool updateEnabled, bool configVisible, bool configEnabled)
{
    const auto controls = [](bool visible, bool enabled) {
        return QString(visible ? QStringLiteral("shown ") : QStringLiteral("hidden ")) +
               (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    };
    // Example: not spinning, value 3, maximum 10 and status 8 give "bar 3 of 10, status 8, ...".
    // When spinning, the bar reads "busy" whatever the numbers are.
    const QString bar = spinning ? QStringLiteral("busy") : QStringLiteral("%1 of %2").arg(value).arg(maximum);
    // The two-argument arg() fills %3 and %4 in one step.
    return QStringLiteral("bar %1, status %2, update %3, settings %4")
        .arg(bar)
        .arg(status)
        .arg(controls(updateVisible, updateEnabled), controls(configVisible, configEnabled));
}

namespace Line {

using U = DeviceUpdater;

QString Status(const QString &port, int status, const QString &detail)
{
    // This text must match what EventRecorder writes for the real signal, or the tests'
    // comparisons fail. The detail defaults to an empty string.
    return EventRecorder::Line(&U::SetStatusBarMessage, port, U::StatusBarMessageEnum(status),
                               U::StatusBarMessageArgs{Common::Properties::messages::StatusBarDevice(), detail});
}

QString PortOnly(const QString &name, const QString &port)
{
    // Example: PortOnly("AddDevice", "/dev/ttyACM0") gives "AddDevice(/dev/ttyACM0)".
    return name + QLatin1Char('(') + port + QLatin1Char(')');
}

QString Value(const QString &port, int value)
{
    return EventRecorder::Line(&U::SetProgressBarValue, port, value);
}

QString Maximum(const QString &port, int maximum)
{
    return EventRecorder::Line(&U::SetProgressBarMaxValue, port, maximum);
}

QStringList Controls(const QString &port, bool updateVisible, bool updateEnabled, bool configVisible,
                     bool configEnabled)
{
    return {EventRecorder::Line(&U::SetUpdateControlsVisible, port, updateVisible),
            EventRecorder::Line(&U::SetUpdateControlsEnabled, port, updateEnabled),
            EventRecorder::Line(&U::SetConfigControlsVisible, port, configVisible),
            EventRecorder::Line(&U::SetConfigControlsEnabled, port, configEnabled)};
}

QStringList BarReset(const QString &port)
{
    // A bar reset is recorded as two lines: the switch to continuous mode, then value 0.
    return {EventRecorder::Line(&U::SetProgressBarContinious, port), Value(port, 0)};
}

QString Config(const QString &port, const ConfigUIState &state)
{
    return EventRecorder::Line(&U::UpdateConfigUI, port, state);
}

} // namespace Line

namespace {

// The first number after the port in each line of the named event.
QList<int> numbersAfterPort(const QStringList &lines, const QString &event, const QString &port)
{
    // The trailing ", " keeps a port from matching a longer one, such as /dev/ttyACM1 against
    // /dev/ttyACM10. Example: in the line "E(P, 40, x)", the text after the prefix is "40, x)". It
    // is cut at the comma to "40", then at the parenthesis, giving 40. For "E(P, 7)", the cut at
    // the parenthesis gives 7. Text that is not a number gives 0.
    const QString prefix = event + QLatin1Char('(') + port + QStringLiteral(", ");
    QList<int> numbers;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            numbers << line.mid(prefix.size()).section(QLatin1Char(','), 0, 0).section(QLatin1Char(')'), 0, 0).toInt();
    }
    return numbers;
}

} // namespace

QList<int> BarValues(const QStringList &lines, const QString &port)
{
    return numbersAfterPort(lines, EventRecorder::Name(&DeviceUpdater::SetProgressBarValue), port);
}

QList<int> Statuses(const QStringList &lines, const QString &port)
{
    return numbersAfterPort(lines, EventRecorder::Name(&DeviceUpdater::SetStatusBarMessage), port);
}

QByteArray StoredSettings()
{
    return ConfigTest::FullDocument().toUtf8();
}

ConfigUIState SettingsState(const QByteArray &document)
{
    // The file lies in a private folder that goes away when the function returns. While that
    // folder lives, TMPDIR names it, and its previous value comes back afterwards.
    TempFolder folder;
    const QString path = QDir(folder.Path()).filePath(QStringLiteral("settings.xml"));
    ConfigTest::WriteFile(path, document);
    const Utils::Result<DeviceConfig> config = DeviceConfig::FromXML(path);
    // qFatal ends the whole test process, because no test can go on without a document that loads.
    if (!config.Success())
        qFatal("the settings document does not load: %s", qPrintable(config.Error()));
    return config.Data().GetUIState();
}

ConfigUIState StoredSettingsState()
{
    return SettingsState(StoredSettings());
}

QByteArray SettingsDocument(const ConfigUIState &state)
{
    TempFolder folder;
    const QString path = QDir(folder.Path()).filePath(QStringLiteral("settings.xml"));
    ConfigTest::WriteFile(path, StoredSettings());
    Utils::Result<DeviceConfig> config = DeviceConfig::FromXML(path);
    if (!config.Success())
        qFatal("the settings document does not load: %s", qPrintable(config.Error()));
    // The stored document is loaded, the page record is applied, and the result is saved over the
    // same file and read back.
    DeviceConfig edited = config.Data();
    if (!edited.ReadFromUI(state).Success())
        qFatal("the page record is refused");
    edited.SaveXML(path);
    return ConfigTest::ReadFile(path);
}

void RunPass(DeviceUpdater &updater, const QStringList &ports)
{
    // AwaitTask drives the pass's coroutine until it ends, so the caller sees the pass's effects
    // in full.
    AwaitTask(updater.OnUsbEvent(ports));
}

TempFolder::TempFolder()
{
    // m_previous stays empty only when TMPDIR was unset, so the destructor can tell unset apart
    // from set to an empty value.
    if (qEnvironmentVariableIsSet("TMPDIR"))
        m_previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
}

TempFolder::~TempFolder()
{
    if (m_previous)
        qputenv("TMPDIR", *m_previous);
    else
        qunsetenv("TMPDIR");
}

QStringList TempFolder::Entries() const
{
    // The process id in the prefix means only this process's run folders are flattened. With pid
    // 4242, a real directory named "orba-run-4242-x" contributes its entries. A symlink of that
    // name, or another process's folder, is listed by its own name.
    const QString runFolderPrefix = QStringLiteral("orba-run-%1-").arg(QCoreApplication::applicationPid());
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QDir folder(m_folder.path());
    QStringList entries;
    for (const QString &name : folder.entryList(filters)) {
        const QFileInfo entry(folder.filePath(name));
        if (name.startsWith(runFolderPrefix) && entry.isDir() && !entry.isSymLink())
            entries << QDir(entry.filePath()).entryList(filters);
        else
            entries << name;
    }
    return entries;
}

const QByteArray UpdaterRig::SoftwareLine = "app v" ORBA_VERSION " https://updates.example/orba.pkg\n";

void UpdaterRig::StartRun(const QByteArray &versionList)
{
    service.Install();
    // A null list, the default, leaves the version answer unset. An empty but non-null list is
    // still installed.
    if (!versionList.isNull())
        service.SetVersionList(versionList);
}

bool UpdaterRig::MakeRoot()
{
    root = std::make_unique<TestSupport::SimulatorRoot>();
    return root->IsValid();
}

void UpdaterRig::MakeTemp()
{
    temp = std::make_unique<TempFolder>();
    m_tempForTest = true;
}

void UpdaterRig::MakeUpdater()
{
    updater = std::make_unique<DeviceUpdater>();
    recorder = std::make_unique<EventRecorder>(updater.get());
}

void UpdaterRig::MakePage()
{
    page = std::make_unique<PageModel>(updater.get());
}

QStringList UpdaterRig::EndTest()
{
    // The page and the recorder were built on the updater, so they go before it.
    page.reset();
    recorder.reset();
    updater.reset();
    // Gone first: a root made after the temporary folder lies in it.
    root.reset();
    // The entries are read while the folder still exists. A WorkflowRig's folder is not reset here
    // and lasts until EndRun.
    const QStringList left = temp ? temp->Entries() : QStringList();
    if (m_tempForTest) {
        temp.reset();
        m_tempForTest = false;
    }
    return left;
}

TestSupport::SimulatedHeadset UpdaterRig::Attach(const QString &port, const QString &version, bool withSettings)
{
    TestSupport::SimulatedHeadset headset = root->AddHeadset(port, version);
    if (withSettings)
        headset.SetSettingsDocument(StoredSettings());
    // The pass checks the new headset. Its journal and the recorder are then cleared, so the test
    // sees only what comes after.
    RunPass(*updater, {port});
    headset.ClearJournal();
    recorder->clear();
    return headset;
}

void WorkflowRig::StartRun()
{
    UpdaterRig::StartRun(SoftwareLine);
    // Made before the temporary folder is switched, so the packages lie outside what the updater may touch.
    packages = std::make_unique<QTemporaryDir>();
    temp = std::make_unique<TempFolder>();
}

bool WorkflowRig::StartTest()
{
    // The updater and the page are made even when the root fails; init's QVERIFY reports the
    // failure afterwards.
    const bool rooted = MakeRoot();
    MakeUpdater();
    MakePage();
    return rooted;
}

QStringList WorkflowRig::EndTest()
{
    QStringList left;
    for (const QString &entry : UpdaterRig::EndTest()) {
        // Downloaded firmware is meant to stay for the run, so it does not count as left over.
        if (!entry.startsWith(QStringLiteral("orba-firmware-")))
            left << entry;
    }
    return left;
}

void WorkflowRig::EndRun()
{
    // The folder made last goes first, and its destructor restores TMPDIR to what it was before
    // StartRun.
    temp.reset();
    packages.reset();
}

void WorkflowTestCase::initTestCase()
{
    m_rig.StartRun();
}

void WorkflowTestCase::init()
{
    QVERIFY(m_rig.StartTest());
}

void WorkflowTestCase::cleanup()
{
    QCOMPARE(m_rig.EndTest(), QStringList());
}

void WorkflowTestCase::cleanupTestCase()
{
    m_rig.EndRun();
}

void WorkflowRig::Offer(const QString &version, const QString &path, const HttpAnswer &answer)
{
    // The answer is set before the list names the path, so the path already answers once it is
    // offered.
    service.SetAnswer(path, answer);
    // Example: Offer("1.2.3", "/fw.zip", a) gives the list SoftwareLine followed by "1.2.3
    // <address of /fw.zip>\n".
    service.SetVersionList(SoftwareLine + version.toUtf8() + ' ' + service.Address(path).toUtf8() + '\n');
}

QString WorkflowRig::WritePackage(const QList<TestSupport::PackageEntry> &entries)
{
    // The counter numbers the files update-1.zip, update-2.zip and so on, so each call within the
    // run gets a new name.
    const QString path = packages->filePath(QStringLiteral("update-%1.zip").arg(++m_packageCount));
    if (!TestSupport::WritePackage(path, entries))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString WorkflowRig::PageAgainstHeadset(const TestSupport::SimulatedHeadset &headset)
{
    const QString port = headset.Port();
    const ConfigUIState stored = SettingsState(headset.SettingsDocument());
    // Gives the text of the page's settings, or "none" when the page holds none for the port.
    const auto shown = [this, &port] {
        const std::optional<ConfigUIState> settings = page->Settings(port);
        return settings ? EventRecorder::SettingsText(*settings) : QStringLiteral("none");
    };
    QStringList differences;
    if (page->Version(port) != headset.VersionText())
        differences << QStringLiteral("version %1 shown, %2 stored").arg(page->Version(port), headset.VersionText());
    if (page->Settings(port) != stored)
        differences << QStringLiteral("settings %1 shown, %2 stored").arg(shown(), EventRecorder::SettingsText(stored));
    // The reset really runs through the updater and is awaited, so the page is compared with the
    // stored settings again afterwards.
    AwaitTask(updater->ResetConfig(port));
    if (page->Settings(port) != stored)
        differences << QStringLiteral("settings %1 after a reset").arg(shown());
    // Empty when nothing differs; otherwise the differences are joined with "; ".
    return differences.join(QStringLiteral("; "));
}

} // namespace UpdaterTest
