#include "watch_run.h"

#include "utils/system_reason.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// posix_spawn's two setting objects, released however the start ends.
class SpawnSettings
{
public:
    SpawnSettings()
    {
        m_error = posix_spawn_file_actions_init(&m_actions);
        if (m_error == 0)
            m_error = posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    // Standard output into the pipe's writing end, standard error to /dev/null. The pipe's own two descriptors
    // close at exec (O_CLOEXEC), so the child holds only its standard output on the pipe. The child starts with
    // no blocked signal and with SIGPIPE at its default, whatever the window's threads set for themselves.
    int Prepare(int outputFd)
    {
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        const auto next = [this](int error) {
            if (m_error == 0)
                m_error = error;
        };
        next(posix_spawn_file_actions_adddup2(&m_actions, outputFd, STDOUT_FILENO));
        next(posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
        next(posix_spawnattr_setsigmask(&m_attributes, &none));
        next(posix_spawnattr_setsigdefault(&m_attributes, &defaults));
        next(posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        return m_error;
    }

    const posix_spawn_file_actions_t *Actions() const { return &m_actions; }
    const posix_spawnattr_t *Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    int m_error = 0;
};

} // namespace

WatchRun::WatchRun(QObject *parent) : QObject(parent) {}

WatchRun::~WatchRun()
{
    closeOutput();
    closeExitNotice();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Utils::Result<> WatchRun::Start(char *const argv[])
{
    const QString program = QFile::decodeName(argv[0]);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return Utils::Result<>::Fail(QStringLiteral("%1: no pipe: %2").arg(program, Utils::SystemReason(errno)));
    // Only the reading end is non-blocking: the flag belongs to an open pipe end, and the writing end becomes the
    // child's standard output.
    int error = ::fcntl(pipe[0], F_SETFL, O_NONBLOCK) == 0 ? 0 : errno;
    pid_t pid = 0;
    if (error == 0) {
        SpawnSettings settings;
        error = settings.Prepare(pipe[1]);
        if (error == 0)
            error = posix_spawnp(&pid, argv[0], settings.Actions(), settings.Attributes(), argv, environ);
    }
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        return Utils::Result<>::Fail(QStringLiteral("%1: %2").arg(program, Utils::SystemReason(error)));
    }

    m_pid = pid;
    m_outputFd = pipe[0];
    return Utils::Result<>::Ok();
}

void WatchRun::Follow(int inPlaceMs)
{
    const QDeadlineTimer deadline(inPlaceMs);
    while (m_outputFd >= 0 && !deadline.hasExpired()) {
        pollfd output{m_outputFd, POLLIN, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (drainOutput())
            closeOutput();
    }
    if (m_outputFd >= 0) {
        m_outputNotifier = new QSocketNotifier(m_outputFd, QSocketNotifier::Read, this);
        connect(m_outputNotifier, &QSocketNotifier::activated, this, &WatchRun::readOutput);
        return;
    }
    outputEnded();
}

void WatchRun::CheckExit()
{
    if (reapIfExited())
        Q_EMIT Ended();
}

void WatchRun::readOutput()
{
    if (!drainOutput())
        return;
    closeOutput();
    outputEnded();
}

void WatchRun::outputEnded()
{
    // A process has mostly exited by the time its output ends; one that goes on is watched until it does.
    if (reapIfExited()) {
        Q_EMIT Ended();
        return;
    }
    watchExit();
}

bool WatchRun::drainOutput()
{
    std::array<char, 16384> block;
    for (;;) {
        const ssize_t count = ::read(m_outputFd, block.data(), block.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return false;
        if (count <= 0)
            return true;
        if (m_output.size() + count > OutputLimit) {
            m_outputTooLong = true;
            m_output.clear();
            m_output.squeeze();
            if (m_pid > 0)
                ::kill(m_pid, SIGKILL);
            return true;
        }
        m_output.append(block.data(), count);
    }
}

bool WatchRun::reapIfExited()
{
    if (m_pid <= 0)
        return false;
    pid_t reaped = 0;
    do
        reaped = ::waitpid(m_pid, nullptr, WNOHANG);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    m_pid = 0;
    closeExitNotice();
    // Everything the process wrote before its exit is in the pipe now; a process it left behind may hold the pipe
    // open, so the rest is not waited for.
    if (m_outputFd >= 0) {
        drainOutput();
        closeOutput();
    }
    return true;
}

void WatchRun::watchExit()
{
    // A pidfd turns readable at the exit. The process is not reaped before, so its pid cannot be taken by another
    // process meanwhile. Called through syscall: glibc 2.36's header declares pidfd_open without C linkage.
    m_exitFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_exitFd < 0)
        return;
    m_exitNotifier = new QSocketNotifier(m_exitFd, QSocketNotifier::Read, this);
    connect(m_exitNotifier, &QSocketNotifier::activated, this, &WatchRun::CheckExit);
}

namespace {

// The notifier goes before its descriptor closes. It may be the one whose signal is being delivered, which
// QSocketNotifier allows; deleting it at once spares the thread a posted event per run.
void closeWatched(QSocketNotifier *&notifier, int &fd)
{
    delete std::exchange(notifier, nullptr);
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

} // namespace

void WatchRun::closeOutput()
{
    closeWatched(m_outputNotifier, m_outputFd);
}

void WatchRun::closeExitNotice()
{
    closeWatched(m_exitNotifier, m_exitFd);
}
