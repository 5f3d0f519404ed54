#pragma once

#include "utils/result.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class Logger;
class QProcess;

// The one way to the headset: every device operation runs the device tool once per command, naming the device
// by its port. One instance per process, made on the UI thread and never destroyed.
class DeviceConnection : public QObject
{
    Q_OBJECT

public:
    // Runs one child process, hands each of its output lines to a handler on the UI thread and reports its exit
    // code after the last line.
    class ProcessHandler
    {
    public:
        // Called once per output line with the child, the line without its line end (a null QString closes each
        // of the two streams) and the tag, which is the program's file name.
        using COMStdOutHandler = std::function<void(QProcess *sender, const QString &line, const QString &tag)>;

        // Captures the calling thread as the UI thread on which every run is followed and every line handled.
        static void SetMainThread();

        // What one run may put into the log through defaultStdoutHandler (and the notes on its cut lines), in
        // characters; the rest of its lines still reach the handler but are not logged.
        static constexpr qsizetype MaxLoggedCharacters = 1024 * 1024;

        // Starts the program with the given arguments, each handed over as one argument, in a session of its own.
        // A null working folder keeps the program's current folder; an empty handler logs through
        // defaultStdoutHandler. Completes with the exit code, or -1 when the program could not be started or did
        // not end normally (a signal). With a time-out above zero, a run that has not ended by then is stopped: the
        // program and every process of its group are killed, their streams are read no further, and the run
        // completes with -1.
        static QCoro::Task<int> RunProcessAsync(QString fileName, QStringList arguments, QString workingFolder = {},
                                                COMStdOutHandler handler = {},
                                                std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

        // Logs every non-empty line as indent, tag, message separator and line, within the run's share of the log.
        static void defaultStdoutHandler(QProcess *sender, const QString &line, const QString &tag);
    };

    // Steps of progress that an installation reports besides its progress lines, plus a margin kept for the
    // progress bar's maximum.
    static constexpr int UpdateStepCount = 31;

    // How long a query of the device (ping, hardware variant, firmware version, settings read) may run before it is
    // stopped and fails: a tool that hangs must not hold its port, and the USB passes behind it, for good. The
    // settings write and the installation have none.
    static constexpr std::chrono::milliseconds QueryTimeout = std::chrono::seconds(30);

    // The process-wide instance, made on the first call, which must come from the UI thread (made on any other
    // thread it throws std::logic_error); later calls from any thread return it.
    static DeviceConnection *GetConnection();

    bool IsBusy(const QString &port) const;
    // The queries' time-out, QueryTimeout unless set otherwise (tests).
    void SetQueryTimeout(std::chrono::milliseconds timeout) { m_queryTimeout = timeout; }

    QCoro::Task<Utils::Result<>> Ping(QString port);
    QCoro::Task<Utils::Result<quint64>> GetVariant(QString port);
    QCoro::Task<Utils::Result<quint64>> GetVersion(QString port);
    // Succeeds with the path of a temporary settings file that the caller reads and deletes.
    QCoro::Task<Utils::Result<QString>> GetConfig(QString port);
    QCoro::Task<Utils::Result<>> UploadConfig(QString port, QString settingsPath);
    // Installs the unpacked update in updateFolder and succeeds with the version the device reports afterwards.
    QCoro::Task<Utils::Result<quint64>> UploadUpdate(QString port, quint64 deviceVersion, QString updateFolder,
                                                     quint64 updateVersion);

    // A direct run of the device tool on the port with the given command arguments, stopped after the time-out
    // when one is given.
    QCoro::Task<int> KalvoDiag(QString port, QStringList arguments, QString workingFolder = {},
                               ProcessHandler::COMStdOutHandler handler = {},
                               std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());
    // A diagnostic command: the command text reaches the tool as one argument.
    QCoro::Task<int> SendDiagCmd(QString port, QString command, QString workingFolder = {},
                                 ProcessHandler::COMStdOutHandler handler = {},
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

    static const QString ToolFileName;
    static const QString MessageSeparator;

Q_SIGNALS:
    // Installation progress on a port; raised only while someone listens.
    void UploadProgressOnPort(const QString &port);

private:
    DeviceConnection();

    template <typename R, typename Step> QCoro::Task<R> guarded(QString port, Step step);

    QCoro::Task<Utils::Result<>> ping_main(QString port);
    QCoro::Task<Utils::Result<quint64>> getVariant_main(QString port);
    QCoro::Task<Utils::Result<quint64>> getVersion_main(QString port);
    QCoro::Task<Utils::Result<QString>> getConfig_main(QString port);
    QCoro::Task<Utils::Result<>> uploadConfig_main(QString port, QString settingsPath);
    QCoro::Task<Utils::Result<quint64>> uploadUpdate_main(QString port, quint64 deviceVersion, QString updateFolder,
                                                          quint64 updateVersion);

    static QString getSchemaPath();
    void raiseProgress(const QString &port);

    Logger *m_logger;
    QSet<QString> m_busyPorts;
    std::chrono::milliseconds m_queryTimeout = QueryTimeout;
};
