#include "device_connection.h"

#include "tool_output.h"
#include "utils/logger.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <coroutine>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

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

// One run of a program: its child, its two output pipes and the caller waiting for the exit code. The pipes are
// our own rather than the process object's, which closes its pipes when the child exits: a helper that the tool
// leaves behind may still write, and its lines belong to the run until the last writer has closed the pipe.
class Run : public std::enable_shared_from_this<Run>
{
public:
    Run(QString tag, DeviceConnection::ProcessHandler::COMStdOutHandler handler)
        : m_tag(std::move(tag)), m_handler(std::move(handler))
    {
    }

    ~Run() { closePipes(); }

    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // False when the program could not be started; no line is handed over then.
    bool Start(const QString &fileName, const QStringList &arguments, const QString &workingFolder)
    {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return false;
        }
        m_out.fd = outPipe[0];
        m_err.fd = errPipe[0];
        m_outWriter = outPipe[1];
        m_errWriter = errPipe[1];

        m_process = new QProcess;
        m_process->setProgram(fileName);
        m_process->setArguments(arguments);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        const int outWriter = m_outWriter;
        const int errWriter = m_errWriter;
        m_process->setChildProcessModifier([outWriter, errWriter] {
            ::dup2(outWriter, STDOUT_FILENO);
            ::dup2(errWriter, STDERR_FILENO);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(FirstEnvironmentVariable, EnvironmentValue);
        environment.insert(SecondEnvironmentVariable, EnvironmentValue);
        m_process->setProcessEnvironment(environment);
        if (!workingFolder.isNull())
            m_process->setWorkingDirectory(workingFolder);

        // The connections hold the run; they go with the process, which is released when the run ends.
        const std::shared_ptr<Run> self = shared_from_this();
        QObject::connect(m_process, &QProcess::finished, m_process,
                         [self](int exitCode, QProcess::ExitStatus status) { self->onFinished(exitCode, status); });
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [self](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                self->complete(-1);
        });

        m_process->start();
        // Only the child holds the write ends now, so each pipe ends when the child and whatever it left
        // behind have closed it.
        for (int *writer : {&m_outWriter, &m_errWriter}) {
            if (*writer >= 0)
                ::close(std::exchange(*writer, -1));
        }
        if (m_done)
            return false;
        watch(m_out);
        watch(m_err);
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
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        ToolOutput::LineBuffer lines;
        bool endHandled = false;
    };

    void watch(Stream &stream)
    {
        ::fcntl(stream.fd, F_SETFL, ::fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
        stream.notifier = new QSocketNotifier(qintptr(stream.fd), QSocketNotifier::Read, m_process);
        const std::shared_ptr<Run> self = shared_from_this();
        QObject::connect(stream.notifier, &QSocketNotifier::activated, m_process,
                         [self, &stream] { self->onReadable(stream); });
    }

    void onReadable(Stream &stream)
    {
        // One bounded read per notification, so a flood of output cannot hold the UI thread.
        QByteArray chunk(ReadSize, Qt::Uninitialized);
        ssize_t n = 0;
        do {
            n = ::read(stream.fd, chunk.data(), size_t(chunk.size()));
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            chunk.truncate(qsizetype(n));
            stream.lines.Append(chunk);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closeStream(stream);
        }
        pump();
    }

    void closeStream(Stream &stream)
    {
        if (stream.notifier) {
            stream.notifier->setEnabled(false);
            stream.notifier->deleteLater();
            stream.notifier = nullptr;
        }
        if (stream.fd >= 0)
            ::close(std::exchange(stream.fd, -1));
        stream.lines.Close();
    }

    void closePipes()
    {
        for (int *fd : {&m_outWriter, &m_errWriter, &m_out.fd, &m_err.fd}) {
            if (*fd >= 0)
                ::close(std::exchange(*fd, -1));
        }
    }

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        // A child killed by a signal was not followed to a normal end.
        m_exitCode = status == QProcess::NormalExit ? exitCode : -1;
        m_exited = true;
        pump();
    }

    // Hands every complete line to the handler, each stream in order, and the end of each stream once it is
    // closed; reports the exit code after the child has exited and both ends were handed over. A handler that
    // spins an event loop may re-enter here: the outer call then delivers what arrived meanwhile, so lines never
    // overtake one another.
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
                while (stream->lines.TakeLine(line)) {
                    hand(line);
                    delivered = true;
                }
                if (stream->lines.IsClosed() && !stream->endHandled) {
                    stream->endHandled = true;
                    hand(QString());
                    delivered = true;
                }
            }
        }
        m_delivering = false;
        if (m_exited && m_out.endHandled && m_err.endHandled)
            complete(m_exitCode);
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
        closeStream(m_out);
        closeStream(m_err);
        closePipes();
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

    static constexpr qsizetype ReadSize = 64 * 1024;

    const QString m_tag;
    const DeviceConnection::ProcessHandler::COMStdOutHandler m_handler;
    QProcess *m_process = nullptr;
    Stream m_out;
    Stream m_err;
    int m_outWriter = -1;
    int m_errWriter = -1;
    bool m_exited = false;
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
