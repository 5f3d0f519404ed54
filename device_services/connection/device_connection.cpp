/*
 * Implements the process-wide link to the headset on top of the device tool. Each public operation
 * goes through guarded, which refuses the operation while its port is in the busy set and
 * otherwise claims the port for the run of the matching private _main coroutine. KalvoDiag and
 * SendDiagCmd build the tool's command line as separate arguments and hand it to
 * ProcessHandler::RunProcessAsync without touching the busy set. The instance comes from
 * GetConnection, whose constructor ties ProcessHandler to the UI thread.
 */
#include "device_connection.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

#include <stdexcept>

namespace {

const QString PortOption = QStringLiteral("--serialport=");
// Ends the tool's own options: everything after it is the device command.
const QString ArgumentSeparator = QStringLiteral("--");
const QStringList DiagCommandPrefix = {QStringLiteral("diag"), QStringLiteral("--rawcmd")};
const QString RunLogPrefix = QStringLiteral("Run on port: ");
const QString RunLogSeparator = QStringLiteral(" command: ");
const QString BusyMessagePrefix = QStringLiteral("Refused: port ");
const QString BusyMessageSuffix = QStringLiteral(" is busy.");

// Frees the port however the operation's step ends, also when it throws.
class BusyPortClaim
{
public:
    BusyPortClaim(QSet<QString> &busyPorts, const QString &port) : m_busyPorts(busyPorts), m_port(port)
    {
        m_busyPorts.insert(m_port);
    }
    ~BusyPortClaim() { m_busyPorts.remove(m_port); }
    BusyPortClaim(const BusyPortClaim &) = delete;
    BusyPortClaim &operator=(const BusyPortClaim &) = delete;

private:
    // A reference, so the set must outlive the claim; the set belongs to the instance, which
    // GetConnection creates with new and never deletes.
    QSet<QString> &m_busyPorts;
    const QString m_port;
};

} // namespace

const QString DeviceConnection::ToolFileName = QStringLiteral("kalvodiag-cli");
const QString DeviceConnection::MessageSeparator = QStringLiteral(": ");

DeviceConnection *DeviceConnection::GetConnection()
{
    // Only the making is bound to the UI thread; a refused attempt leaves the instance unmade for the next call.
    static DeviceConnection *const connection = [] {
        const QCoreApplication *application = QCoreApplication::instance();
        if (application == nullptr || QThread::currentThread() != application->thread())
            throw std::logic_error("The device link can only be made on the UI thread.");
        return new DeviceConnection;
    }();
    return connection;
}

DeviceConnection::DeviceConnection() : m_logger(Logger::GetLogger())
{
    // This runs only on the UI thread, because GetConnection checks the thread before
    // constructing, so SetMainThread captures that thread.
    ProcessHandler::SetMainThread();
}

bool DeviceConnection::IsBusy(const QString &port) const
{
    return m_busyPorts.contains(port);
}

template <typename R, typename Step> QCoro::Task<R> DeviceConnection::guarded(QString port, Step step)
{
    // There is no co_await between the check and the claim, so on the UI thread no other guarded
    // call can take the port in between.
    if (m_busyPorts.contains(port))
        co_return R::Fail(BusyMessagePrefix + port + BusyMessageSuffix);
    const BusyPortClaim claim(m_busyPorts, port);
    // step is called only here, after the claim, so the _main coroutine starts while the port is
    // held; the claim ends with this frame, whether the step succeeds, fails or throws.
    co_return co_await step();
}

QCoro::Task<Utils::Result<>> DeviceConnection::Ping(QString port)
{
    return guarded<Utils::Result<>>(port, [this, port] { return ping_main(port); });
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::GetVariant(QString port)
{
    return guarded<Utils::Result<quint64>>(port, [this, port] { return getVariant_main(port); });
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::GetVersion(QString port)
{
    return guarded<Utils::Result<quint64>>(port, [this, port] { return getVersion_main(port); });
}

QCoro::Task<Utils::Result<QString>> DeviceConnection::GetConfig(QString port)
{
    return guarded<Utils::Result<QString>>(port, [this, port] { return getConfig_main(port); });
}

QCoro::Task<Utils::Result<>> DeviceConnection::UploadConfig(QString port, QString settingsPath)
{
    return guarded<Utils::Result<>>(port, [this, port, settingsPath] { return uploadConfig_main(port, settingsPath); });
}

QCoro::Task<Utils::Result<quint64>> DeviceConnection::UploadUpdate(QString port, quint64 deviceVersion,
                                                                   QString updateFolder, quint64 updateVersion)
{
    // Captures every parameter by value, so the deferred step still has them after UploadUpdate
    // returns.
    return guarded<Utils::Result<quint64>>(
        port, [=, this] { return uploadUpdate_main(port, deviceVersion, updateFolder, updateVersion); });
}

QCoro::Task<int> DeviceConnection::KalvoDiag(QString port, QStringList arguments, QString workingFolder,
                                             ProcessHandler::COMStdOutHandler handler,
                                             std::chrono::milliseconds timeout)
{
    // The log line joins the arguments with spaces for reading; it is not the command line that is
    // run.
    m_logger->Print(RunLogPrefix + port + RunLogSeparator + arguments.join(QLatin1Char(' ')));
    // Separate arguments, so that no port or path can split into more arguments or add one.
    QStringList commandLine = {PortOption + port, ArgumentSeparator};
    commandLine.append(arguments);
    return ProcessHandler::RunProcessAsync(ToolFileName, commandLine, workingFolder, std::move(handler), timeout);
}

QCoro::Task<int> DeviceConnection::SendDiagCmd(QString port, QString command, QString workingFolder,
                                               ProcessHandler::COMStdOutHandler handler,
                                               std::chrono::milliseconds timeout)
{
    QStringList arguments = DiagCommandPrefix;
    arguments.append(command);
    return KalvoDiag(port, arguments, workingFolder, std::move(handler), timeout);
}

QString DeviceConnection::getSchemaPath()
{
    // Relative to the executable's folder: resources/settingschema/DeviceConfig.xsd in its parent
    // folder. Qt accepts '/' as the separator on every platform.
    const QStringList parts = {QCoreApplication::applicationDirPath(), QStringLiteral(".."),
                               QStringLiteral("resources"), QStringLiteral("settingschema"),
                               QStringLiteral("DeviceConfig.xsd")};
    return parts.join(QLatin1Char('/'));
}

void DeviceConnection::raiseProgress(const QString &port, int steps)
{
    for (int step = 0; step < steps; ++step) {
        // Checked on each step, so nothing is emitted while no receiver is connected; a step count
        // of zero or less emits nothing.
        if (isSignalConnected(QMetaMethod::fromSignal(&DeviceConnection::UploadProgressOnPort)))
            Q_EMIT UploadProgressOnPort(port);
    }
}
