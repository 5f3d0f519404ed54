#include "device_connection.h"

#include "utils/logger.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <memory>

namespace {

const QString FirstEnvironmentVariable = QStringLiteral("KVNI");
const QString SecondEnvironmentVariable = QStringLiteral("KVLINE");
const QString EnvironmentValue = QStringLiteral("1");

std::atomic<QThread *> mainThread = nullptr;

// Every started device-tool process from its start until its run has ended. Runs are followed on the UI thread,
// but the list is kept behind a lock because other threads may be given a look at it.
QMutex &runningLock()
{
    static QMutex lock;
    return lock;
}

QList<QProcess *> &runningProcesses()
{
    static QList<QProcess *> processes;
    return processes;
}

// One run of a program: its child, the unread bytes of each stream and the caller waiting for the exit code.
class Run : public std::enable_shared_from_this<Run>
{
public:
    Run(QString tag, DeviceConnection::ProcessHandler::COMStdOutHandler handler)
        : m_tag(std::move(tag)), m_handler(std::move(handler))
    {
    }

    // False when the program could not be started; no line is handed over then.
    bool Start(const QString &fileName, const QStringList &arguments, const QString &workingFolder)
    {
        m_process = new QProcess;
        m_process->setProgram(fileName);
        m_process->setArguments(arguments);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(FirstEnvironmentVariable, EnvironmentValue);
        environment.insert(SecondEnvironmentVariable, EnvironmentValue);
        m_process->setProcessEnvironment(environment);
        if (!workingFolder.isNull())
            m_process->setWorkingDirectory(workingFolder);

        // The connections hold the run; they go with the process, which is released when the run ends.
        const std::shared_ptr<Run> self = shared_from_this();
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process, [self] {
            self->m_out.bytes.append(self->m_process->readAllStandardOutput());
            self->pump();
        });
        QObject::connect(m_process, &QProcess::readyReadStandardError, m_process, [self] {
            self->m_err.bytes.append(self->m_process->readAllStandardError());
            self->pump();
        });
        QObject::connect(m_process, &QProcess::finished, m_process,
                         [self](int exitCode, QProcess::ExitStatus status) { self->onFinished(exitCode, status); });
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [self](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                self->complete(-1);
        });

        m_process->start();
        if (m_done)
            return false;
        QMutexLocker lock(&runningLock());
        runningProcesses().append(m_process);
        return true;
    }

    bool IsDone() const { return m_done; }
    int ExitCode() const { return m_exitCode; }
    void SetWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }

private:
    struct Stream
    {
        QByteArray bytes;
        qsizetype searchFrom = 0;
        bool closed = false;
        bool endHandled = false;
    };

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        // A child killed by a signal was not followed to a normal end.
        m_exitCode = status == QProcess::NormalExit ? exitCode : -1;
        m_out.bytes.append(m_process->readAllStandardOutput());
        m_err.bytes.append(m_process->readAllStandardError());
        m_out.closed = true;
        m_err.closed = true;
        pump();
    }

    // Hands every complete line to the handler, each stream in order, and the end of each stream once it is
    // closed; reports the exit code after both ends. A handler that spins an event loop may re-enter here: the
    // outer call then delivers what arrived meanwhile, so lines never overtake one another.
    void pump()
    {
        if (m_delivering || m_done)
            return;
        m_delivering = true;
        bool delivered = true;
        while (delivered) {
            delivered = false;
            for (Stream *stream : {&m_out, &m_err}) {
                QString line;
                while (takeLine(*stream, line)) {
                    hand(line);
                    delivered = true;
                }
                if (stream->closed && !stream->endHandled) {
                    stream->endHandled = true;
                    hand(QString());
                    delivered = true;
                }
            }
        }
        m_delivering = false;
        if (m_out.endHandled && m_err.endHandled)
            complete(m_exitCode);
    }

    // Cuts the next line (LF or CR LF, or the unterminated tail of a closed stream) off the stream's bytes.
    static bool takeLine(Stream &stream, QString &line)
    {
        const qsizetype end = stream.bytes.indexOf('\n', stream.searchFrom);
        qsizetype length = 0;
        qsizetype consumed = 0;
        if (end >= 0) {
            length = end;
            consumed = end + 1;
        } else if (stream.closed && !stream.bytes.isEmpty()) {
            length = stream.bytes.size();
            consumed = length;
        } else {
            // Long lines arrive in pieces: the next search starts where this one gave up.
            stream.searchFrom = stream.bytes.size();
            return false;
        }
        if (length > 0 && stream.bytes.at(length - 1) == '\r')
            --length;
        // Absent text means the end of a stream, so an empty line must be empty, not absent.
        line = length == 0 ? QStringLiteral("") : QString::fromUtf8(stream.bytes.constData(), length);
        stream.bytes.remove(0, consumed);
        stream.searchFrom = 0;
        return true;
    }

    void hand(const QString &line)
    {
        // A failing handler must not stop the run: its line is dropped and the next one follows.
        try {
            m_handler(m_process, line, m_tag);
        } catch (...) {
        }
    }

    void complete(int exitCode)
    {
        if (m_done)
            return;
        m_done = true;
        m_exitCode = exitCode;
        {
            QMutexLocker lock(&runningLock());
            runningProcesses().removeOne(m_process);
        }
        // Inside one of the process's own signals: it goes once that signal has returned.
        m_process->deleteLater();
        if (m_waiter) {
            const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
            waiter.resume();
        }
    }

    const QString m_tag;
    const DeviceConnection::ProcessHandler::COMStdOutHandler m_handler;
    QProcess *m_process = nullptr;
    Stream m_out;
    Stream m_err;
    bool m_delivering = false;
    bool m_done = false;
    int m_exitCode = -1;
    std::coroutine_handle<> m_waiter;
};

// Holds the run by plain pointer: the awaiting coroutine keeps it alive, and g++ 12 may destroy a temporary awaiter
// twice, which would release a shared owner once too often.
struct ExitCodeAwaiter
{
    Run *run;

    bool await_ready() const noexcept { return run->IsDone(); }
    void await_suspend(std::coroutine_handle<> waiter) const noexcept { run->SetWaiter(waiter); }
    int await_resume() const noexcept { return run->ExitCode(); }
};

} // namespace

void DeviceConnection::ProcessHandler::SetMainThread()
{
    mainThread = QThread::currentThread();
}

QCoro::Task<int> DeviceConnection::ProcessHandler::RunProcessAsync(QString fileName, QStringList arguments,
                                                                   QString workingFolder, COMStdOutHandler handler)
{
    // The child and its streams belong to the UI thread; a run started anywhere else could not be followed.
    if (QThread::currentThread() != mainThread.load())
        co_return -1;
    if (!handler)
        handler = &ProcessHandler::defaultStdoutHandler;
    const auto run = std::make_shared<Run>(fileName, std::move(handler));
    if (!run->Start(fileName, arguments, workingFolder))
        co_return -1;
    const ExitCodeAwaiter awaiter{run.get()};
    co_return co_await awaiter;
}

void DeviceConnection::ProcessHandler::defaultStdoutHandler(QProcess *, const QString &line, const QString &tag)
{
    if (line.isEmpty())
        return;
    Logger::GetLogger()->Print(Utils::Indent + tag + MessageSeparator + line);
}
