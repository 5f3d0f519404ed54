#include "device_connection.h"

#include "tool_output.h"
#include "utils/logger.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <coroutine>
#include <csignal>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Handler = DeviceConnection::ProcessHandler;

const QString FirstEnvironmentVariable = QStringLiteral("KVNI");
const QString SecondEnvironmentVariable = QStringLiteral("KVLINE");
const QString EnvironmentValue = QStringLiteral("1");
const QString CutLineFormat =
    QStringLiteral("%1 printed a line longer than %2 bytes: its first %2 bytes are kept, the rest is dropped.");
const QString LogFullFormat =
    QStringLiteral("%1 has filled its share of the log (%2 characters): the rest of this run's output is not logged.");
const QString TimedOutFormat = QStringLiteral("No end within %1 ms: stopped %2 and every process it started.");

// The longest the runner hands lines over in one turn of the event loop, so that a flood of output never holds the
// UI thread for long.
constexpr qint64 DeliverySliceMs = 10;

std::atomic<QThread *> mainThread = nullptr;

// Every started device-tool process from its start until it has exited, which for a run stopped at its time-out
// may be after the run has ended. Runs are followed on the UI thread, but the list is kept behind a lock because
// other threads may be given a look at it.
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

// The child of one run, which keeps count of what the run has put into the log: the default handler finds it as
// the sender of a line.
class ToolProcess : public QProcess
{
public:
    explicit ToolProcess(const QString &tag) : m_tag(tag) {}

    // Logs the text unless the run has used up its share of the log; the text that would overrun it is replaced by
    // one line saying so, and nothing of the run is logged after that.
    void Log(const QString &text)
    {
        if (m_logFull)
            return;
        if (m_logged + text.size() > Handler::MaxLoggedCharacters) {
            m_logFull = true;
            Logger::GetLogger()->Print(LogFullFormat.arg(m_tag).arg(Handler::MaxLoggedCharacters));
            return;
        }
        m_logged += text.size();
        Logger::GetLogger()->Print(text);
    }

private:
    const QString m_tag;
    qsizetype m_logged = 0;
    bool m_logFull = false;
};

// One run of a program: its child, its two output pipes and the caller waiting for the exit code. The pipes are
// our own rather than the process object's, which closes its pipes when the child exits: a helper that the tool
// leaves behind may still write, and its lines belong to the run until the last writer has closed the pipe.
class Run : public std::enable_shared_from_this<Run>
{
public:
    Run(QString tag, Handler::COMStdOutHandler handler, std::chrono::milliseconds timeout)
        : m_tag(std::move(tag)), m_handler(std::move(handler)), m_timeout(timeout)
    {
    }

    ~Run() { closePipes(); }

    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // False when the program could not be started; no line is handed over then.
    bool Start(const QString &fileName, const QStringList &arguments, const QString &workingFolder)
    {
        if (!openPipes())
            return false;
        m_commandLine = QStringList(QStringList{fileName} + arguments).join(QLatin1Char(' '));
        makeProcess(fileName, arguments, workingFolder);

        m_process->start();
        // Only the child holds the write ends now, so each pipe ends when the child and whatever it left
        // behind have closed it.
        for (int *writer : {&m_outWriter, &m_errWriter}) {
            if (*writer >= 0)
                ::close(std::exchange(*writer, -1));
        }
        if (m_done)
            return false;
        m_pid = m_process->processId();
        watch(m_out);
        watch(m_err);
        if (m_timeout.count() > 0)
            startTimer();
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

    bool openPipes()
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
        return true;
    }

    void makeProcess(const QString &fileName, const QStringList &arguments, const QString &workingFolder)
    {
        m_process = new ToolProcess(m_tag);
        m_process->setProgram(fileName);
        m_process->setArguments(arguments);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
        // Runs in the child between fork and exec: only async-signal-safe calls here. A session of its own makes
        // the child the leader of a process group that everything it starts joins, so a run that is stopped at its
        // time-out takes them all along.
        const int outWriter = m_outWriter;
        const int errWriter = m_errWriter;
        m_process->setChildProcessModifier([outWriter, errWriter] {
            ::setsid();
            ::dup2(outWriter, STDOUT_FILENO);
            ::dup2(errWriter, STDERR_FILENO);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(FirstEnvironmentVariable, EnvironmentValue);
        environment.insert(SecondEnvironmentVariable, EnvironmentValue);
        m_process->setProcessEnvironment(environment);
        if (!workingFolder.isNull())
            m_process->setWorkingDirectory(workingFolder);

        // The connections hold the run; they go with the process, which is released once the child has exited.
        const std::shared_ptr<Run> self = shared_from_this();
        QObject::connect(m_process, &QProcess::finished, m_process,
                         [self](int exitCode, QProcess::ExitStatus status) { self->onFinished(exitCode, status); });
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [self](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                self->complete(-1);
        });
    }

    void startTimer()
    {
        auto *timer = new QTimer(m_process);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, m_process, [self = shared_from_this()] { self->onTimeout(); });
        timer->start(m_timeout);
        m_timer = timer;
    }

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
        // A handler that spins an event loop brought this read: what came stays buffered, and nothing more is read
        // until the lines waiting have been handed over.
        if (m_delivering)
            setReading(false);
        pump();
    }

    void setReading(bool reading)
    {
        for (Stream *stream : {&m_out, &m_err}) {
            if (stream->notifier)
                stream->notifier->setEnabled(reading);
        }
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
        m_exited = true;
        // A run given up at its time-out has reported already; its child is gone only now.
        if (m_done) {
            release();
            return;
        }
        // A child killed by a signal was not followed to a normal end.
        m_exitCode = status == QProcess::NormalExit ? exitCode : -1;
        pump();
    }

    void onTimeout()
    {
        if (m_done)
            return;
        Logger::GetLogger()->Print(TimedOutFormat.arg(m_timeout.count()).arg(m_commandLine));
        m_timedOut = true;
        // The whole process group goes, with every helper the tool left behind in it; the tool itself also when
        // it has left its group.
        if (m_pid > 0)
            ::kill(-pid_t(m_pid), SIGKILL);
        m_process->kill();
        // A helper that made a session of its own may still hold the streams: they are not read any further.
        closeStream(m_out);
        closeStream(m_err);
        pump();
    }

    // Hands the complete lines to the handler, each stream in order, and the end of each stream once it is closed;
    // reports the exit code after the child has exited (or the run was stopped) and both ends were handed over.
    // After a slice of DeliverySliceMs the rest waits for the next turn of the event loop, and nothing more is read
    // meanwhile. A handler that spins an event loop may re-enter here: the outer call then delivers what arrived
    // meanwhile, so lines never overtake one another.
    void pump()
    {
        if (m_delivering || m_done)
            return;
        m_delivering = true;
        QElapsedTimer slice;
        slice.start();
        bool sliceOver = false;
        bool delivered = true;
        while (delivered && !sliceOver) {
            delivered = false;
            for (Stream *stream : {&m_out, &m_err}) {
                QString line;
                bool cut = false;
                while (!sliceOver && stream->lines.TakeLine(line, cut)) {
                    if (cut)
                        m_process->Log(CutLineFormat.arg(m_tag).arg(ToolOutput::MaxLineBytes));
                    deliverLine(line);
                    delivered = true;
                    sliceOver = slice.hasExpired(DeliverySliceMs);
                }
                if (!sliceOver && stream->lines.IsClosed() && !stream->endHandled) {
                    stream->endHandled = true;
                    deliverLine(QString());
                    delivered = true;
                }
            }
        }
        m_delivering = false;
        if (m_done)
            return;
        if (sliceOver) {
            setReading(false);
            continueLater();
            return;
        }
        setReading(true);
        if ((m_exited || m_timedOut) && m_out.endHandled && m_err.endHandled)
            complete(m_timedOut ? -1 : m_exitCode);
    }

    void continueLater()
    {
        if (m_continuationPending)
            return;
        m_continuationPending = true;
        QTimer::singleShot(0, m_process, [self = shared_from_this()] {
            self->m_continuationPending = false;
            self->pump();
        });
    }

    void deliverLine(const QString &line)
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
        if (m_timer)
            m_timer->stop();
        closeStream(m_out);
        closeStream(m_err);
        closePipes();
        if (m_process->state() == QProcess::NotRunning)
            release();
        if (m_waiter) {
            const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
            waiter.resume();
        }
    }

    void release()
    {
        {
            QMutexLocker lock(&runningLock());
            runningProcesses().removeOne(m_process);
        }
        // Inside one of the process's own signals: it goes once that signal has returned.
        m_process->deleteLater();
    }

    static constexpr qsizetype ReadSize = 64 * 1024;

    const QString m_tag;
    const Handler::COMStdOutHandler m_handler;
    const std::chrono::milliseconds m_timeout;
    QString m_commandLine;
    ToolProcess *m_process = nullptr;
    qint64 m_pid = 0;
    QTimer *m_timer = nullptr;
    Stream m_out;
    Stream m_err;
    int m_outWriter = -1;
    int m_errWriter = -1;
    bool m_exited = false;
    bool m_timedOut = false;
    bool m_delivering = false;
    bool m_continuationPending = false;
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
                                                                   QString workingFolder, COMStdOutHandler handler,
                                                                   std::chrono::milliseconds timeout)
{
    // The child and its streams belong to the UI thread; a run started anywhere else could not be followed.
    if (QThread::currentThread() != mainThread.load())
        co_return -1;
    if (!handler)
        handler = &ProcessHandler::defaultStdoutHandler;
    const auto run = std::make_shared<Run>(fileName, std::move(handler), timeout);
    if (!run->Start(fileName, arguments, workingFolder))
        co_return -1;
    const ExitCodeAwaiter awaiter{run.get()};
    co_return co_await awaiter;
}

void DeviceConnection::ProcessHandler::defaultStdoutHandler(QProcess *sender, const QString &line, const QString &tag)
{
    if (line.isEmpty())
        return;
    const QString text = Utils::Indent + tag + MessageSeparator + line;
    // A line of a run goes into the run's share of the log.
    if (auto *process = dynamic_cast<ToolProcess *>(sender))
        process->Log(text);
    else
        Logger::GetLogger()->Print(text);
}
