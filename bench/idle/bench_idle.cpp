// The main window at rest, the USB watch running every 500 ms. Under umockdev (run through umockdev-wrapper) with one
// simulated headset: the time from plugging the headset into the testbed to its "connected" status, then the rest.
// With --plain, on the machine's own devices without umockdev: the rest only. At rest it prints the CPU time of the
// window (its own and that of the watch runs it started) and its resident memory over a minute. Then, for half a
// minute, what one watch run costs (the command and the watch's thread) against a bare start made meanwhile: the same
// posix_spawn of an empty program, with the same pipe and /dev/null, from a thread of this process (of the window's
// size) that a timer wakes every 500 ms, like the watch's, and that reads the output to its end and reaps the child
// at once.
#include "fake_usb_bed.h"
#include "main_window/application_setup.h"
#include "main_window/view_controller.h"
#include "process_status.h"
#include "simulated_headset.h"
#include "test_data.h"
#include "text/messages.h"
#include "usb/usb_discovery.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using Common::Properties::messages;

namespace {

const QString Port = QStringLiteral("/dev/ttyACM0");
const QString Version = QStringLiteral("v1.2.1.7");
constexpr int Plugs = 5;
constexpr int IdleSeconds = 60;
constexpr int BareStarts = 60;

// Runs the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double seconds(const timeval &time)
{
    return time.tv_sec + time.tv_usec / 1e6;
}

double seconds(const rusage &usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds, user and system, of this process (RUSAGE_SELF) or of its reaped children (RUSAGE_CHILDREN).
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage);
}

double threadCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec + time.tv_nsec / 1e9;
}

// CPU seconds of this process's thread with the given name so far (the scheduler's count, in nanoseconds); -1 when
// there is none.
double namedThreadCpuSeconds(const QByteArray &name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        if (TestSupport::ReadAll(QStringLiteral("/proc/self/task/%1/comm").arg(task)).trimmed() != name)
            continue;
        const QByteArray schedstat = TestSupport::ReadAll(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        return schedstat.split(' ').value(0).toLongLong() / 1e9;
    }
    return -1;
}

QByteArray loadAverage()
{
    return TestSupport::ReadAll(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' ');
}

// One bare start of the program, the way a watch run starts: posix_spawn with standard output on a close-on-exec
// pipe, standard error on /dev/null, no blocked signal and SIGPIPE at its default. The output is read to its end
// and the child reaped in one go, with no event loop in between. The child's CPU seconds; none when it could not be
// started.
std::optional<double> bareStart(const QByteArray &program)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QByteArray name = program;
    char *argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error == 0) {
        char block[4096];
        while (::read(pipe[0], block, sizeof block) > 0) {
        }
    }
    ::close(pipe[0]);
    rusage usage{};
    if (error != 0 || ::wait4(pid, nullptr, 0, &usage) != pid)
        return std::nullopt;
    return seconds(usage);
}

// A thread that does nothing but bare starts of a program at the watch's pace: woken by a timer every 500 ms, like
// the watch's thread. What it costs: its own CPU seconds (wake-ups included) and those of the programs.
class BareStarter : public QThread
{
public:
    explicit BareStarter(QByteArray program) : m_program(std::move(program)) {}

    int Starts = 0;
    bool Failed = false;
    double ThreadSeconds = 0;
    double ProgramSeconds = 0;

protected:
    void run() override
    {
        const double before = threadCpuSeconds();
        QEventLoop loop;
        QTimer pace;
        pace.setInterval(500);
        QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
            const auto child = bareStart(m_program);
            if (!child) {
                Failed = true;
                loop.quit();
                return;
            }
            ProgramSeconds += *child;
            if (++Starts == BareStarts)
                loop.quit();
        });
        // Halfway between two ticks of the watch, more or less.
        QTimer::singleShot(250, &pace, qOverload<>(&QTimer::start));
        loop.exec();
        ThreadSeconds = threadCpuSeconds() - before;
    }

private:
    const QByteArray m_program;
};

// What the watch runs cost over a stretch of time: their commands (reaped children, less those given as
// others) and the watch's thread.
class WatchCost
{
public:
    explicit WatchCost(const int &runs)
        : m_runs(runs), m_runsBefore(runs), m_childrenBefore(cpuSeconds(RUSAGE_CHILDREN)),
          m_threadBefore(namedThreadCpuSeconds("UsbWatch"))
    {
    }

    int Runs() const { return m_runs - m_runsBefore; }
    double Commands(double otherChildren = 0) const
    {
        return cpuSeconds(RUSAGE_CHILDREN) - m_childrenBefore - otherChildren;
    }
    double Thread() const { return namedThreadCpuSeconds("UsbWatch") - m_threadBefore; }

private:
    const int &m_runs;
    const int m_runsBefore;
    const double m_childrenBefore;
    const double m_threadBefore;
};

// The window at rest for the idle time: its CPU, its memory and what each watch run cost.
void measureRest(const char *what, const int &watchRuns)
{
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    const WatchCost watch(watchRuns);
    QElapsedTimer clock;
    clock.start();
    runFor(IdleSeconds * 1000);
    const double wall = clock.nsecsElapsed() / 1e9;
    const double self = cpuSeconds(RUSAGE_SELF) - selfBefore;
    const double children = watch.Commands();
    const double watchThread = watch.Thread();
    const int runs = watch.Runs();
    std::printf("at rest %s, %.0f s: CPU %.3f s = %.2f %% of one core (goal on a quiet machine without umockdev: "
                "< 0.5 %%)\n",
                what, wall, self + children, 100.0 * (self + children) / wall);
    std::printf("  the window itself %.3f s (%.2f %%, its watch thread %.3f s), the watch commands %.3f s (%.2f %%)\n",
                self, 100.0 * self / wall, watchThread, children, 100.0 * children / wall);
    std::printf("  %d watch runs, each %.2f ms CPU: the command %.2f ms, the watch thread %.2f ms\n", runs,
                1000 * (children + watchThread) / runs, 1000 * children / runs, 1000 * watchThread / runs);
    std::printf("resident memory: %lld KiB\n", ProcessStatusKiB("VmRSS"));
}

// Bare starts of the empty program from a thread of this process at the watch's pace, while the watch goes on, so
// both meet the same load on the machine and neither finds the caches warmer. The ratio of a watch run's CPU to a
// bare start's over that time.
double measureAgainstBareStarts(const int &watchRuns)
{
    BareStarter bare(QFile::encodeName(QCoreApplication::applicationDirPath() + "/orba-bench-empty"));
    bare.setObjectName(QStringLiteral("BareStart"));
    const WatchCost watch(watchRuns);
    QEventLoop loop;
    QObject::connect(&bare, &QThread::finished, &loop, &QEventLoop::quit);
    bare.start();
    loop.exec();
    bare.wait();
    if (bare.Failed || bare.Starts == 0) {
        std::fprintf(stderr, "the empty program orba-bench-empty cannot be started\n");
        std::exit(1);
    }
    const double commands = watch.Commands(bare.ProgramSeconds);
    const double watchThread = watch.Thread();
    const int runs = watch.Runs();
    const int starts = bare.Starts;
    const double perRun = (commands + watchThread) / runs;
    const double perStart = (bare.ProgramSeconds + bare.ThreadSeconds) / starts;
    std::printf(
        "meanwhile %d watch runs, each %.2f ms CPU (the command %.2f ms, the watch thread %.2f ms), and %d bare "
        "starts of an empty program from another thread of this process, each %.2f ms CPU (the program %.2f "
        "ms, the starting thread %.2f ms)\n",
        runs, 1000 * perRun, 1000 * commands / runs, 1000 * watchThread / runs, starts, 1000 * perStart,
        1000 * bare.ProgramSeconds / starts, 1000 * bare.ThreadSeconds / starts);
    return perRun / perStart;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplicationSetup::SetNames();
    const bool plain = app.arguments().contains(QStringLiteral("--plain"));
    std::printf("load average at the start: %s\n", loadAverage().constData());

    QTemporaryDir service;
    QFile list(service.filePath(QStringLiteral("versions.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.write((Version + QStringLiteral(" file://") + service.filePath(QStringLiteral("none.zip")) + '\n').toUtf8());
    list.close();
    qputenv("ORBA_UPDATE_SERVICE_URL", QStringLiteral("file://%1").arg(list.fileName()).toUtf8());

    TestSupport::SimulatorRoot simulator;
    TestSupport::SimulatedHeadset headset = simulator.AddHeadset(Port, Version);
    headset.SetSettingsDocument(TestSupport::ReadAll(QStringLiteral(ORBA_SOURCE_DIR "/resources/demo/settings.xml")));
    // A testbed cannot take back a device it removed, so every plug gets a fresh one; dropping it unplugs.
    std::unique_ptr<FakeUsbBed> usb;

    ViewController window;
    window.show();
    int watchRuns = 0;
    auto *discovery = window.findChild<UsbDiscovery *>();
    if (!discovery)
        return 1;
    QObject::connect(discovery, &UsbDiscovery::WatchRunEnded, [&watchRuns] { ++watchRuns; });

    if (!plain) {
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("deviceTabsControl"));
        QWidget *noConnection = window.findChild<QWidget *>(QStringLiteral("noConnectionPage"));
        const QString connected = QString(messages::StatusConnected())
                                      .replace(QStringLiteral("%1"), messages::StatusBarDevice())
                                      .remove("%2");
        auto isConnected = [&] {
            auto *status = tabs->currentWidget()->findChild<QLabel *>(QStringLiteral("statusBarLabel"));
            return tabs->currentWidget() != noConnection && status && status->text() == connected;
        };

        std::vector<double> plugMs;
        for (int i = 0; i < Plugs; ++i) {
            usb = std::make_unique<FakeUsbBed>();
            // Let the watch settle on the empty tree first.
            runFor(1500);
            QElapsedTimer clock;
            clock.start();
            if (!usb->Add(QStringLiteral(ORBA_USB_TEST_DATA "/headset.umockdev")).isNull() || !runUntil(isConnected)) {
                std::fprintf(stderr, "the headset did not reach \"connected\"\n");
                return 1;
            }
            plugMs.push_back(clock.nsecsElapsed() / 1e6);
            if (i + 1 < Plugs) {
                usb.reset();
                if (!runUntil([&] { return tabs->currentWidget() == noConnection; })) {
                    std::fprintf(stderr, "the headset's tab did not go\n");
                    return 1;
                }
            }
        }
        std::sort(plugMs.begin(), plugMs.end());
        std::printf("plug-in to \"connected\": median %.0f ms, min %.0f ms, max %.0f ms (%d plugs)\n",
                    plugMs[plugMs.size() / 2], plugMs.front(), plugMs.back(), Plugs);
    }

    runFor(2000);
    measureRest(plain ? "without umockdev, on this machine's own devices" : "under umockdev, one headset connected",
                watchRuns);
    const double ratio = measureAgainstBareStarts(watchRuns);
    // Under umockdev both programs load its preload, so that ratio is marked as such.
    std::printf("watch run against a bare start%s: %.2f (goal: at most 1.30)\n", plain ? "" : " under umockdev", ratio);
    std::printf("load average at the end: %s\n", loadAverage().constData());
    return 0;
}
