// Measures attaching one headset: the wall time from a USB pass with one new port to the "connected" status,
// against the bare run times of the four device-tool commands that the check runs, measured in the same run.
// Needs the device simulator on PATH as the device tool (bench/attach/run.sh sees to that).
#include "api/api_connection.h"
#include "config/device_config.h"
#include "connection/device_connection.h"
#include "updater/device_updater.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 30;
const QString Port = QStringLiteral("/dev/ttyBENCH0");

// Runs of the device tool so far, as the simulated headset's journal holds them.
qsizetype journalRuns(const QString &headset)
{
    QFile journal(headset + QStringLiteral("/journal"));
    return journal.open(QIODevice::ReadOnly) ? journal.readAll().count('\n') : 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One bare run of the device tool with the arguments the device link gives it; milliseconds.
double bareRun(const QStringList &command)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVNI"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KVLINE"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    QStringList arguments = {QStringLiteral("--serialport=") + Port, QStringLiteral("--")};
    arguments += command;
    QElapsedTimer clock;
    clock.start();
    process.start(DeviceConnection::ToolFileName, arguments);
    process.waitForFinished();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("bare run %s failed: %s", qPrintable(command.join(' ')), process.readAllStandardError().constData());
    return elapsed;
}

QCoro::Task<> measure(QString work, QString headset)
{
    DeviceUpdater updater;
    qint64 connectedAt = -1;
    QElapsedTimer clock;
    QObject::connect(&updater, &DeviceUpdater::SetStatusBarMessage,
                     [&](const QString &, DeviceUpdater::StatusBarMessageEnum status) {
                         if (status == DeviceUpdater::StatusBarMessageEnum::Connected)
                             connectedAt = clock.nsecsElapsed();
                     });

    const QString schema = QCoreApplication::applicationDirPath() + QStringLiteral("/../resources/settingschema/") +
                           QStringLiteral("DeviceConfig.xsd");
    const QString request = work + QStringLiteral("/request");
    const QString settings = work + QStringLiteral("/settings.xml");
    writeFile(request, DeviceConfig::GroupNames.join(QLatin1Char('\n')).toUtf8());
    const QList<QStringList> commands = {
        {QStringLiteral("diag"), QStringLiteral("--rawcmd"), QStringLiteral("ping")},
        {QStringLiteral("diag"), QStringLiteral("--rawcmd"), QStringLiteral("get hardware variant")},
        {QStringLiteral("version")},
        {QStringLiteral("readcfg"), schema, request, settings}};

    APIConnection *api = APIConnection::GetConnection();
    const QStringList attached = {Port};
    const QStringList detached;
    std::vector<double> attach, tools, fetch, share;
    qsizetype toolRuns = 0;
    for (int round = -3; round < Rounds; ++round) {
        connectedAt = -1;
        const qsizetype runsBefore = journalRuns(headset);
        clock.start();
        co_await updater.OnUsbEvent(attached);
        const double roundMs = double(connectedAt) / 1e6;
        if (connectedAt < 0)
            qFatal("the headset did not reach the connected status");
        co_await updater.OnUsbEvent(detached);
        toolRuns = journalRuns(headset) - runsBefore;

        double bare = 0;
        for (const QStringList &command : commands)
            bare += bareRun(command);

        QElapsedTimer fetchClock;
        fetchClock.start();
        co_await api->CheckAPI();
        const double fetched = double(fetchClock.nsecsElapsed()) / 1e6;

        // The first rounds warm the caches and are not counted.
        if (round >= 0) {
            attach.push_back(roundMs);
            tools.push_back(bare);
            fetch.push_back(fetched);
            share.push_back(roundMs - bare);
        }
    }

    const double attachMs = median(attach);
    const double toolsMs = median(tools);
    std::printf("attach to connected (%d rounds, medians): %.2f ms; bare runs of the 4 tool commands %.2f ms; "
                "one version-list fetch %.2f ms\n",
                Rounds, attachMs, toolsMs, median(fetch));
    std::printf("device-tool runs per attach: %lld (the check's four queries)\n", static_cast<long long>(toolRuns));
    // Paired by round, so that a busy machine slows both sides of the difference alike.
    std::printf("updater's own share (median of attach minus bare runs, per round): %.2f ms (goal < 100 ms)\n",
                median(share));
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no temporary folder");

    // One simulated headset with settings, and a local version list that offers the headset's own firmware.
    const QString headset = work.filePath(QStringLiteral("sim/_dev_ttyBENCH0"));
    QDir().mkpath(headset);
    writeFile(headset + QStringLiteral("/version"), "v1.2.1.7\n");
    DeviceConfig().SaveXML(headset + QStringLiteral("/settings.xml"));
    const QString versions = work.filePath(QStringLiteral("versions.txt"));
    writeFile(versions, "app v" ORBA_VERSION " https://updates.example/orba.pkg\n"
                        "v1.2.1.7 https://updates.example/fw.zip\n");
    qputenv("ORBA_SIM_ROOT", QFile::encodeName(work.filePath(QStringLiteral("sim"))));
    qputenv("ORBA_UPDATE_SERVICE_URL", (APIConnection::LocalFilePrefix + versions).toUtf8());
    // The log goes to a throw-away home.
    qputenv("HOME", QFile::encodeName(work.path()));

    QTimer::singleShot(0, [&work, headset] { measure(work.path(), headset); });
    return application.exec();
}
