#pragma once

#include "utils/result.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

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

    // Steps of progress that an installation reports besides the progress lines of its transfers, phase by phase:
    // preparing (the opening command, the three check pairs and the twelve store commands), the image transfer, the
    // voice prompts, the finish commands and the version read-back. The short form, which has neither voice prompts
    // nor finish commands, reports their steps at once.
    static constexpr int PrepareSteps = 16;
    static constexpr int ImageTransferSteps = 1;
    static constexpr int VoicePromptSteps = 1;
    static constexpr int FinishSteps = 2;
    static constexpr int ReadBackSteps = 1;
    static constexpr int InstallSteps =
        PrepareSteps + ImageTransferSteps + VoicePromptSteps + FinishSteps + ReadBackSteps;
    // What the progress bar's maximum adds to the voice-prompt files: the installation's steps and a margin.
    static constexpr int UpdateStepCountMargin = 10;
    static constexpr int UpdateStepCount = InstallSteps + UpdateStepCountMargin;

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
    // The phases of an installation, in order; each reports its steps of progress, and a phase that fails logs its
    // message and ends the installation.
    QCoro::Task<> prepareInstall(QString port, QString updateFolder);
    QCoro::Task<Utils::Result<>> transferImage(QString port, QString updateFolder, bool staged,
                                               ProcessHandler::COMStdOutHandler progressHandler);
    QCoro::Task<Utils::Result<>> transferVoicePrompts(QString port, quint64 deviceVersion, QString updateFolder,
                                                      ProcessHandler::COMStdOutHandler progressHandler);
    QCoro::Task<Utils::Result<>> finishInstall(QString port, QString updateFolder, quint64 updateVersion);
    QCoro::Task<Utils::Result<quint64>> readBackVersion(QString port, QString updateFolder);

    // Logs each line and keeps the version of the last marked version line in version (nothing while none came):
    // the version query's handler and the read-back's.
    static ProcessHandler::COMStdOutHandler versionLineHandler(std::optional<quint64> &version);

    static QString getSchemaPath();
    void raiseProgress(const QString &port, int steps = 1);

    Logger *m_logger;
    QSet<QString> m_busyPorts;
    std::chrono::milliseconds m_queryTimeout = QueryTimeout;
};
